#!/usr/bin/env bash
# Installs what is missing, builds, and starts Kelvara with the drive emulator as COM1.
# Extra arguments go to the emulator (for example --errors or --drop-replies p=0.1).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KELVARA_BUILD_DIR:-$root/build}"
"$root/scripts/install-deps.sh"
KELVARA_BUILD_DIR="$build" "$root/scripts/build.sh" kelvara ktr425-emulator

"$build/bin/ktr425-emulator" --com 1 "$@" > "$build/emulator.out" &
emulator=$!
trap 'kill "$emulator" 2>/dev/null || true; wait "$emulator" 2>/dev/null || true' EXIT
# Serving once it has printed its pty.
for _ in $(seq 50); do
  [[ -s "$build/emulator.out" ]] && break
  sleep 0.1
done
echo "Drive emulator on $(head -n1 "$build/emulator.out") as COM1"
cd "$build/bin"
./kelvara
