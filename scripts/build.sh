#!/usr/bin/env bash
# Configures and builds into ./build (or $KELVARA_BUILD_DIR): everything, or the targets given.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KELVARA_BUILD_DIR:-$root/build}"
# A compiler cache lets a fresh build folder (a CI run) reuse what earlier builds compiled.
launcher=()
# The sloppiness lets it cache files built with the precompiled test headers.
if command -v ccache >/dev/null; then
  # Paths relative to the checkout: another clone or worktree reuses the same cache entries.
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}" CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER="env;CCACHE_SLOPPINESS=pch_defines,time_macros;ccache")
fi
# KELVARA_DEBUG_INFO=-g1 (CI) keeps line tables for stack traces and saves a fifth of the
# compile time; the default is full debug information for a debugger.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 ${KELVARA_DEBUG_INFO:--g} -DNDEBUG" "${launcher[@]}" >/dev/null
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build "$build" -j2 "${targets[@]}"
