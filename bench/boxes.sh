#!/usr/bin/env bash
# A bench on several boxes at once against one box: `stelvane update-esc FILE
# --each --count 1 --device all` with 1, 4 and 8 simulated boxes (boxes=N,
# latency=0), each updating one 16 KB ESC image, as whole processes. Writes
# its section of docs/performance.md. Nothing here is a test.
# Usage: bench/boxes.sh [--quick]   (--quick: fewer repetitions)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

scripts/ensure-packages.sh cmake ninja-build g++ pkg-config libbenchmark-dev python3 time

reps=5
if [ "${1:-}" = "--quick" ]; then reps=2; fi

build=build-bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j 2 --target stelvane stelvane_e2e_bench

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$root/$build/bench/stelvane_e2e_bench" files "$work"

BIN="$root/$build/cli/stelvane" WORK="$work" REPS="$reps" ROOT="$root" \
  COMMIT="$(git rev-parse --short HEAD)" python3 bench/boxes.py
echo "wrote the several boxes section of docs/performance.md" >&2
