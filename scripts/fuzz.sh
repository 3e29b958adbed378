#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz and runs each for
# SECONDS (default 60), as many at once as the machine has cores. The growing corpus stays in
# build-fuzz; the seeds in tests/fuzz/corpus are only read. An input that
# breaks a target is kept in tests/fuzz/regressions/<target>/, where the
# normal test suite replays it; the script then fails.
#   scripts/fuzz.sh [SECONDS | --build-only]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
build=build-fuzz
if ! command -v clang++ >/dev/null; then
  echo "fuzz.sh: clang++ not found; libFuzzer needs clang" >&2
  exit 1
fi

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DSTELVANE_SANITIZE=ON -DSTELVANE_FUZZ=ON >/dev/null
cmake --build "$build" --target fuzz_all -j "$(nproc 2>/dev/null || echo 2)"
[ "$seconds" = "--build-only" ] && exit 0

targets=(hex_image update_file sim_esc_records sim_bootloader sim_config pe_image)
jobs=$(nproc 2>/dev/null || echo 2)

# One target's run; its row of the table goes to $build/fuzz-<target>.row.
run_target() {
  local t=$1 work="$build/corpus/$1" keep="tests/fuzz/regressions/$1" log="$build/fuzz-$1.log"
  local start result execs
  mkdir -p "$work" "$keep"
  start=$(date +%s)
  # -max_len keeps single inputs small enough that every run executes often;
  # the long-line cases have their own tests.
  if "$build/tests/fuzz/fuzz_$t" -max_total_time="$seconds" -max_len=8192 -timeout=10 \
      -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$keep/" \
      "$work" "tests/fuzz/corpus/$t" >"$log" 2>&1; then
    result=ok
  else
    result="FAILED (see $log; input kept in $keep)"
  fi
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  printf '%-18s %12s %8s %s\n' "$t" "${execs:-?}" "$(($(date +%s) - start))" "$result" >"$build/fuzz-$t.row"
}

rm -f "$build"/fuzz-*.row
running=0
for t in "${targets[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  run_target "$t" &
  running=$((running + 1))
done
wait

failed=()
printf '%-18s %12s %8s %s\n' target executions seconds result
for t in "${targets[@]}"; do
  if [ -f "$build/fuzz-$t.row" ]; then
    cat "$build/fuzz-$t.row"
    grep -q ' ok$' "$build/fuzz-$t.row" || failed+=("$t")
  else
    echo "$t: left no result"
    failed+=("$t")
  fi
done

if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzz.sh: broken targets: ${failed[*]}" >&2
  exit 1
fi
