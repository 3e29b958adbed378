#!/usr/bin/env bash
# A bench on several boxes at once against one box: `stelvane update-esc FILE
# --each --count 1 --device all`, each box updating one 16 KB ESC image, as
# whole processes: through the real libusb bridge on 1, 2 and 4 boxes that
# umockdev emulates (replies 20 ms after their writes), and on 1, 4 and 8
# simulated boxes (boxes=N, latency=0). Writes its section of
# docs/performance.md. Nothing here is a test.
# Usage: perf/boxes.sh [--quick]   (--quick: fewer repetitions; REPS=N: N of them)
# NODE=file: the emulated boxes get umockdev's always-ready regular-file node.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

scripts/ensure-packages.sh cmake ninja-build g++ pkg-config libbenchmark-dev python3 time \
  libusb-1.0-0-dev umockdev libumockdev-dev

reps=${REPS:-5}
if [ "${1:-}" = "--quick" ]; then reps=2; fi

build=build-bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j 2 --target stelvane stelvane_e2e_bench
emu=
if cmake --build "$build" -j 2 --target stelvane_emulated_boxes 2>/dev/null; then
  emu="$root/$build/perf/stelvane_emulated_boxes"
else
  echo "boxes.sh: no emulated boxes (umockdev missing): the real bridge's rows are left out" >&2
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$root/$build/perf/stelvane_e2e_bench" files "$work"

BIN="$root/$build/cli/stelvane" WORK="$work" REPS="$reps" ROOT="$root" EMU="$emu" \
  WRAPPER="$(command -v umockdev-wrapper || true)" \
  COMMIT="$(git rev-parse --short HEAD)" python3 perf/boxes.py
echo "wrote the several boxes section of docs/performance.md" >&2
