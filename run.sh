#!/usr/bin/env bash
# Sets up what a fresh Debian 12 machine lacks, builds Stelvane Link and runs
# its main job: the desktop window when a display is present, else the
# command-line flows. A program box on the desk is used as it is; without one
# the built-in simulator (a simulated box with a simulated ESC) stands in.
# On a real box nothing is written: the sample files are for the simulator,
# so only detection runs and the updates are left to the user's own files.
set -euo pipefail
cd "$(dirname "$0")"

box_attached() {
  local d
  for d in /sys/bus/usb/devices/*; do
    [ "$(cat "$d/idVendor" 2>/dev/null)" = 10c4 ] && [ "$(cat "$d/idProduct" 2>/dev/null)" = ea61 ] && return 0
  done
  return 1
}
if box_attached; then
  real_box=1
  echo "A program box is attached: run.sh uses it (detection only; nothing is written to it)."
else
  real_box=0
  echo "No program box is attached: run.sh runs on the BUILT-IN SIMULATOR, not on a real device."
fi

scripts/ensure-packages.sh cmake ninja-build g++ pkg-config libusb-1.0-0-dev umockdev libumockdev-dev \
  qt6-base-dev libgl-dev fonts-wqy-microhei

# The tests need GoogleTest; without it only the programs are configured, so
# that the demo runs on a machine that has just the build tools.
testing=OFF
if dpkg-query -W -f='${Status}' libgtest-dev 2>/dev/null | grep -q 'install ok installed'; then
  testing=ON
fi
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-Debug}" -DBUILD_TESTING=$testing >/dev/null
cmake --build build -j "$jobs" --target stelvane

simulate=(--simulate)
[ "$real_box" -eq 1 ] && simulate=()

# With a display, the desktop window: on the box when one is attached, else
# on the simulator. The program ends when the window is closed.
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  cmake --build build -j "$jobs" --target stelvane-link
  echo
  echo "\$ stelvane-link ${simulate[*]}    (close the window to end)"
  exec build/platform/qt/stelvane-link "${simulate[@]}"
fi

stelvane=build/cli/stelvane
step() {
  echo
  echo "\$ stelvane $*"
  "$stelvane" "$@"
}

if [ "$real_box" -eq 1 ]; then
  step devices
  step detect --box
  echo
  echo "Update with your own files: stelvane update-esc FILE.vx, stelvane update-box FILE.hex"
  exit 0
fi

echo
echo "Running the main flows against the BUILT-IN SIMULATOR (no real box or ESC is used)."
step detect --esc "${simulate[@]}"
step update-esc samples/C4610100.vx "${simulate[@]}"
step detect --box "${simulate[@]}"
step update-box samples/box-0x81-v1.3.hex "${simulate[@]}"
echo
echo "All four flows ended successfully on the simulator."
