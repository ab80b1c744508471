#!/usr/bin/env bash
# Configures the sanitizer build (clang; AddressSanitizer + UndefinedBehaviorSanitizer; the
# libraries also instrumented for the fuzz targets) into ${KELVARA_SANITIZE_BUILD_DIR:-./build-sanitize}
# and prints that folder. Used by sanitize.sh and fuzz.sh.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KELVARA_SANITIZE_BUILD_DIR:-$root/build-sanitize}"
"$root/scripts/install-deps.sh" clang libclang-rt-dev >&2
launcher=()
# The sloppiness lets it cache files built with the precompiled test headers.
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER="env;CCACHE_SLOPPINESS=pch_defines,time_macros;ccache")
fi
# Unoptimised by default: it builds in less than half the time, which CI needs more than the
# speed of the runs (KELVARA_SANITIZE_OPT=-O1 for long fuzz runs). Assertions stay on. Line
# tables are all a sanitizer report needs for its stack (file, line, function); full debug
# information would cost a quarter more compile time.
opt="${KELVARA_SANITIZE_OPT:--O0}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$opt -gline-tables-only" \
  -DKELVARA_SANITIZE=ON -DKELVARA_BUILD_FUZZ=ON -DKELVARA_BUILD_BENCH=OFF -DKELVARA_BUILD_E2E_TESTS=OFF \
  "${launcher[@]}" >&2
echo "$build"
