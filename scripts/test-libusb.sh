#!/usr/bin/env bash
# The USB bridge's two test layers, on their own and with a clear verdict:
#   1. its rules over an in-memory transport (BridgeFixture.*, SharedBridge.*);
#   2. the whole program through the real libusb against boxes emulated by
#      umockdev (Emulated.*, TwoBoxes.*, SlowBoxes.*), each test run under
#      umockdev-wrapper.
# Installs what they need, then runs them from an existing build folder
# (the first argument, build unless given). A layer that cannot run here is
# reported as skipped, never as passed.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}

scripts/ensure-packages.sh libusb-1.0-0-dev pkg-config umockdev libumockdev-dev

if [ ! -x "$build/tests/libusb/usb_bridge_test" ]; then
  echo "test-libusb: $build has no USB bridge tests (configure with libusb-1.0 and -DBUILD_TESTING=ON, then build)" >&2
  exit 1
fi
if [ ! -x "$build/tests/libusb/libusb_emulated_test" ]; then
  echo "test-libusb: SKIPPED the emulated-device layer: $build was configured without umockdev"
fi

log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
ctest --test-dir "$build" -R '^(BridgeFixture|SharedBridge|Emulated|TwoBoxes|SlowBoxes)[./]' --output-on-failure | tee "$log" || status=$?
skipped=$(grep -c '\*\*\*Skipped' "$log" || true)
if [ "$skipped" -ne 0 ]; then
  echo "test-libusb: $skipped test(s) SKIPPED (see the reasons above): they did not run here"
fi
exit "$status"
