#!/usr/bin/env bash
# Runs every fuzz target (fuzz/*.cpp) for SECONDS each (default 60), starting from its seeds in
# fuzz/seeds/<target>/; builds them first (clang, ASan + UBSan, see configure-sanitize.sh).
# New inputs go to <build>/fuzz-corpus/<target>/, findings (crash-*, leak-*, timeout-*, oom-*)
# to <build>/fuzz-findings/<target>/; any finding fails the run. Prints executions per target.
#
#   ./scripts/fuzz.sh 600        ten minutes each
#   ./scripts/fuzz.sh 5 reply_judge trace_decoding
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-60}"
shift || true
build="$("$root/scripts/configure-sanitize.sh")"

targets=("$@")
if ((${#targets[@]} == 0)); then
  for source in "$root"/fuzz/*.cpp; do targets+=("$(basename "$source" .cpp)"); done
fi
build_targets=()
for t in "${targets[@]}"; do build_targets+=(--target "fuzz_$t"); done
cmake --build "$build" -j2 "${build_targets[@]}"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export QT_QPA_PLATFORM=offscreen
failed=0
printf '%-28s %12s %10s  %s\n' target executions "exec/s" result
for t in "${targets[@]}"; do
  corpus="$build/fuzz-corpus/$t"
  findings="$build/fuzz-findings/$t"
  mkdir -p "$corpus" "$findings"
  log="$build/fuzz-findings/$t.log"
  # Only this run's findings count; an earlier run's stay in the folder for reading.
  started="$build/fuzz-findings/$t.started"
  touch "$started"
  set +e
  "$build/bin/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$findings/" "$corpus" "$root/fuzz/seeds/$t" >"$log" 2>&1
  rc=$?
  set -e
  runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n1)"
  rate="$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n1)"
  found="$(find "$findings" -type f -newer "$started" | wc -l)"
  if ((rc != 0 || found != 0)); then
    failed=1
    printf '%-28s %12s %10s  %s\n' "$t" "${runs:-?}" "${rate:-?}" "FAILED (exit $rc, $found finding(s); see $log)"
  else
    printf '%-28s %12s %10s  %s\n' "$t" "$runs" "$rate" ok
  fi
done
exit "$failed"
