#!/usr/bin/env bash
# Long run of the fault soak: the digital monitor and the position window's capture loop
# against the emulator with dropped, corrupted, late and surplus replies, the adapter pulled out
# (the emulator killed and restarted) every PULL seconds, the port reopened in the port window
# each time. Reports crashes, hangs, requests that crossed another sequence and the tool's
# memory over time ("FAULTSOAK" lines).
#
#   ./scripts/fault-soak.sh [SECONDS] [PULL_SECONDS]     (default 1800 and 60)
#   KELVARA_FAULT_SOAK_FAULTS="--drop-replies p=0.05 ..." KELVARA_FAULT_SOAK_SEED=3 ./scripts/fault-soak.sh
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KELVARA_BUILD_DIR:-$root/build}"
"$root/scripts/install-deps.sh"
KELVARA_BUILD_DIR="$build" "$root/scripts/build.sh" e2e_tests >/dev/null
seconds="${1:-1800}"
pull="${2:-60}"
log="$build/fault-soak.log"
set +e
KELVARA_FAULT_SOAK_S="$seconds" KELVARA_FAULT_SOAK_PULL_S="$pull" KELVARA_FAULT_SOAK_PHASE_S="${KELVARA_FAULT_SOAK_PHASE_S:-20}" \
  QT_QPA_PLATFORM=offscreen "$build/bin/e2e_tests" --gtest_filter='FaultSoakE2E.*' >"$log" 2>&1
rc=$?
set -e
grep -E '^FAULTSOAK|Failure|FAILED|did not' "$log" || true
if ((rc > 128)); then
  echo "FAULTSOAK crash: the tool died of signal $((rc - 128)); see $log"
elif ((rc != 0)); then
  echo "FAULTSOAK failed (exit $rc); see $log"
else
  echo "FAULTSOAK passed: no crash, no hang, no crossed request; full log in $log"
fi
exit "$rc"
