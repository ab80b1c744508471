#!/usr/bin/env bash
# Configures the sanitizer build (clang; AddressSanitizer + UndefinedBehaviorSanitizer; the
# libraries also instrumented for the fuzz targets) into ${KELVARA_SANITIZE_BUILD_DIR:-./build-sanitize}
# and prints that folder. Used by sanitize.sh and fuzz.sh.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KELVARA_SANITIZE_BUILD_DIR:-$root/build-sanitize}"
"$root/scripts/install-deps.sh" clang libclang-rt-dev >&2
launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
# -O1: the usual trade for sanitizers, quicker to build and still readable in a report;
# assertions stay on.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" \
  -DKELVARA_SANITIZE=ON -DKELVARA_BUILD_FUZZ=ON -DKELVARA_BUILD_BENCH=OFF -DKELVARA_BUILD_E2E_TESTS=OFF \
  "${launcher[@]}" >&2
echo "$build"
