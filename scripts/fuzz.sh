#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz and runs each for
# SECONDS (default 60), one after the other. The growing corpus stays in
# build-fuzz; the seeds in tests/fuzz/corpus are only read. An input that
# breaks a target is kept in tests/fuzz/regressions/<target>/, where the
# normal test suite replays it; the script then fails.
#   scripts/fuzz.sh [SECONDS]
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

targets=(hex_image update_file sim_esc_records sim_bootloader sim_config pe_image)
failed=()
printf '%-18s %12s %8s %s\n' target executions seconds result
for t in "${targets[@]}"; do
  work="$build/corpus/$t"
  keep="tests/fuzz/regressions/$t"
  mkdir -p "$work" "$keep"
  log="$build/fuzz-$t.log"
  start=$(date +%s)
  # -max_len keeps single inputs small enough that every run executes often;
  # the long-line cases have their own tests.
  if "$build/tests/fuzz/fuzz_$t" -max_total_time="$seconds" -max_len=8192 -timeout=10 \
      -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$keep/" \
      "$work" "tests/fuzz/corpus/$t" >"$log" 2>&1; then
    result=ok
  else
    result="FAILED (see $log; input kept in $keep)"
    failed+=("$t")
  fi
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  printf '%-18s %12s %8s %s\n' "$t" "${execs:-?}" "$(($(date +%s) - start))" "$result"
done

if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzz.sh: broken targets: ${failed[*]}" >&2
  exit 1
fi
