#pragma once
// The fixture of the tests against program boxes that umockdev emulates, and
// the box they add most often.
#include <gtest/gtest.h>

#include <string>

#include "tests/libusb/EmulatedUsb.h"

namespace stelvane::testing {

inline constexpr char kNeedsUmockdev[] = "needs umockdev's preload: run this test through umockdev-wrapper";

// A program box at sysfs name `name` ("1-2": bus 1, port 2) with device
// number `devnum`, and the serial number `serial`.
inline EmulatedDeviceInfo EmulatedBox(const std::string& name, int devnum,
                                      const std::string& serial = EmulatedDeviceInfo{}.serial) {
  EmulatedDeviceInfo info;
  info.name = name;
  info.devnum = devnum;
  info.serial = serial;
  return info;
}

// Outside umockdev's preload every test reports itself skipped; a SetUp of
// its own calls this one first and returns when IsSkipped().
struct EmulatedUsbTest : ::testing::Test {
  void SetUp() override {
    if (!EmulatedUsb::Active()) GTEST_SKIP() << kNeedsUmockdev;
  }
  EmulatedUsb usb;  // before anything of the test: libusb must start inside the test bed
};

}  // namespace stelvane::testing
