#!/usr/bin/env bash
# Long run of the value soak: openings of the position window and minutes of the digital
# monitor against the emulator with faults on every line, once per fault mix. Prints one
# SOAK line per run. Usage: scripts/value-soak.sh [OPENINGS] [MONITOR_SECONDS]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KELVARA_BUILD_DIR:-$root/build}"
"$root/scripts/build.sh" e2e_tests >/dev/null
openings="${1:-400}"
seconds="${2:-600}"
mixes=(
  "--drop-replies p=0.1 --late-replies p=0.3"
  # Lost replies let the retries go at once, and a late one then has retries queued behind it.
  "--drop-replies p=0.2 --late-replies p=0.2"
  "--drop-replies p=0.1 --corrupt-crc p=0.05 --late-replies p=0.05 --surplus-bytes p=0.05"
)
status=0
for mix in "${mixes[@]}"; do
  KELVARA_SOAK_FAULTS="$mix" KELVARA_SOAK_OPENINGS="$openings" KELVARA_SOAK_MONITOR_S="$seconds" \
    QT_QPA_PLATFORM=offscreen "$build/bin/e2e_tests" --gtest_filter='ValueSoakE2E.*' \
    | grep -E '^SOAK|FAILED|Failure|shows' || status=1
done
exit $status
