#!/usr/bin/env bash
# The desktop window end to end: installs what it needs, builds stelvane-link
# with its observed twin, and drives the real window on the simulator under
# Xvfb (tests/qt/e2e.sh): an ESC update and a box update through SELECT and
# the file dialog. The offscreen widget tests run with the rest in CTest.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/ensure-packages.sh cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev \
  qt6-base-dev libgl-dev xvfb xauth xdotool imagemagick fonts-wqy-microhei

build=${BUILD_DIR:-build}
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBUILD_TESTING=ON >/dev/null
cmake --build "$build" -j "$jobs" --target stelvane-link stelvane-link-observed

start=$SECONDS
status=0
tests/qt/e2e.sh "$build/tests/qt/stelvane-link-observed" samples "$build/e2e" || status=$?
if [ "$status" -eq 77 ]; then
  echo "test-qt: end-to-end run SKIPPED (no X server tools), not passed"
  exit 0
fi
[ "$status" -eq 0 ] || exit "$status"
echo "test-qt: the end-to-end run took $((SECONDS - start)) s (screenshot: $build/e2e/desktop-window.png)"
