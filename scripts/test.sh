#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KELVARA_BUILD_DIR:-$root/build}"
# The key tests press keys through a real X server: Xvfb, xdotool and a window manager.
"$root/scripts/install-deps.sh" xvfb xauth xdotool openbox
KELVARA_BUILD_DIR="$build" "$root/scripts/build.sh"
cd "$build"
ctest -j2 --output-on-failure --timeout 300
