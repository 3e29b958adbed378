#!/usr/bin/env bash
# Builds the benchmarks in Release (build-bench), runs every measure against
# the same inputs in one run and writes the table to docs/performance.md.
# Usage: perf/run.sh [--quick]   (--quick: fewer repetitions, for a try-out)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

scripts/ensure-packages.sh cmake ninja-build g++ pkg-config libbenchmark-dev srecord \
  python3 python3-intelhex valgrind time

reps=15
waits=1000
if [ "${1:-}" = "--quick" ]; then reps=3; waits=200; fi

build=build-bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j 2 --target stelvane stelvane_bench stelvane_e2e_bench

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bin="$root/$build/cli/stelvane"
e2e="$root/$build/perf/stelvane_e2e_bench"

"$e2e" files "$work"
# 100 MB: the 10 MB file ten times over (its end records in between change
# nothing for the count).
for _ in 1 2 3 4 5 6 7 8 9 10; do cat "$work/C4610100_10m.vx"; done >"$work/C4610100_100m.vx"
# 3 GB with no line end; sparse, so it costs no disk.
truncate -s 3G "$work/no_line_end.vx"

echo "micro benchmarks..." >&2
"$root/$build/perf/stelvane_bench" --benchmark_format=json --benchmark_out="$work/micro.json" \
  --benchmark_out_format=json >/dev/null

echo "end to end on the machine's clock..." >&2
{
  "$e2e" esc "$work"
  "$e2e" box "$work"
  "$e2e" waits "$waits"
} >"$work/e2e.txt"

echo "instruction counts..." >&2
callgrind() {
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}
{
  echo "ir_check_hex $(callgrind "$bin" check "$work/full.hex")"
  echo "ir_srec_hex $(callgrind srec_cat "$work/full.hex" -intel -o /dev/null -binary)"
} >"$work/ir.txt"

echo "whole processes..." >&2
BIN="$bin" WORK="$work" REPS="$reps" ROOT="$root" /usr/bin/python3 perf/report.py
echo "wrote docs/performance.md" >&2
