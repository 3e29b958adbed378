#!/usr/bin/env bash
# The reliability part of the test command:
#   1. the whole test suite built and run under AddressSanitizer and
#      UndefinedBehaviorSanitizer, in build-asan;
#   2. a short bounded pass of every fuzz target with clang's libFuzzer
#      (scripts/fuzz.sh; FUZZ_SECONDS per target, 15 unless set).
# Each step's time is printed, so that the test command's length stays known.
# Every step runs even when one before it failed; the script fails at the end.
#   scripts/test-reliability.sh [--build-only]
# --build-only: the sanitizer build alone, quietly (the test command starts it
# early, at the lowest priority, and this script's own build step then finds
# it done, or finishes it and shows what failed).
set -uo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc 2>/dev/null || echo 2)
fuzz_seconds=${FUZZ_SECONDS:-15}

failed=()
source scripts/test-helpers.sh

# Leak checks stay on: a leak in a test process is a fault like any other.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

sanitizer_build() {
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSTELVANE_SANITIZE=ON -DSTELVANE_WERROR=ON >/dev/null &&
    cmake --build build-asan -j "$jobs"
}
if [ "${1:-}" = "--build-only" ]; then
  sanitizer_build >/dev/null 2>&1
  exit
fi

# libFuzzer comes with clang; a fresh machine has neither.
scripts/ensure-packages.sh clang

step "sanitizer build" sanitizer_build
# The fuzz targets are built meanwhile, at the lowest priority: the sanitizer
# tests leave much of the processor idle while they wait on simulated devices.
nice -n 19 scripts/fuzz.sh --build-only >/dev/null 2>&1 &
fuzz_build=$!
# Tests need a build that succeeded.
# Many cases wait on the simulator's clock rather than on the processor:
# twice as many run at once as there are cores.
[ ${#failed[@]} -eq 0 ] && step "sanitizer tests" ctest --test-dir build-asan --output-on-failure -j $((jobs * 2))
# A failed build is built again, and shown, by the fuzz pass itself.
wait "$fuzz_build" || true

# A missing clang fails the step (fuzz.sh says so) rather than skipping it.
step "fuzz pass (${fuzz_seconds} s per target)" scripts/fuzz.sh "$fuzz_seconds"

if [ ${#failed[@]} -ne 0 ]; then
  echo "test-reliability: failed: ${failed[*]}" >&2
  exit 1
fi
