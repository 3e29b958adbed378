#!/usr/bin/env bash
# Builds stelvane and shows its main jobs. Every flow below runs against the
# built-in simulator (--simulate): a simulated program box with a simulated
# ESC, using the sample files that ship in samples/. Nothing here touches real
# hardware; without --simulate the program uses a real box over USB.
set -euo pipefail
cd "$(dirname "$0")"

scripts/ensure-packages.sh cmake ninja-build g++ pkg-config libusb-1.0-0-dev umockdev libumockdev-dev

# The tests need GoogleTest; without it only the program is configured, so
# that the demo runs on a machine that has just the build tools.
testing=OFF
if dpkg-query -W -f='${Status}' libgtest-dev 2>/dev/null | grep -q 'install ok installed'; then
  testing=ON
fi
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-Debug}" -DBUILD_TESTING=$testing >/dev/null
cmake --build build -j "$jobs" --target stelvane

stelvane=build/cli/stelvane
step() {
  echo
  echo "\$ stelvane $*"
  "$stelvane" "$@"
}

echo
echo "Running the main flows against the BUILT-IN SIMULATOR (no real box or ESC is used)."
step detect --esc --simulate
step update-esc samples/C4610100.vx --simulate
step detect --box --simulate
step update-box samples/box-0x81-v1.3.hex --simulate
echo
echo "All four flows ended successfully on the simulator."
