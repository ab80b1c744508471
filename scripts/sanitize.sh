#!/usr/bin/env bash
# Builds with AddressSanitizer + UndefinedBehaviorSanitizer (clang) and runs the unit, window and
# emulator tests under them (the end-to-end tests are left to ./scripts/test.sh: they run the
# tool against the emulator in real time, which the sanitizers slow down several times); then
# runs each fuzz target briefly on its seeds (KELVARA_FUZZ_SECONDS, default 3). Any sanitizer
# report in the project's own code fails; tests/sanitizers/ holds the few suppressions for
# reports inside Qt, fontconfig and D-Bus.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$("$root/scripts/configure-sanitize.sh")"
cmake --build "$build" -j2

supp="$root/tests/sanitizers"
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:strict_init_order=1"
export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="suppressions=$supp/ubsan.supp:print_stacktrace=1:halt_on_error=1"
(cd "$build" && ctest -j2 --output-on-failure --timeout 300)

"$root/scripts/fuzz.sh" "${KELVARA_FUZZ_SECONDS:-3}"
