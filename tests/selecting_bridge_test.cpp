// Choosing one box among several: the selecting bridge shows only the box its
// selector names, by path or by serial, follows it when it goes and comes
// back, and tells which box was opened.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/SelectingBridge.h"
#include "sim/SimBridge.h"
#include "tests/support/SimHarness.h"
#include "tests/support/VirtualClock.h"

namespace {

using namespace stelvane;
using stelvane::testing::ParsedSim;
using stelvane::testing::VirtualClock;
using Bytes = std::vector<std::uint8_t>;

// A foreign device of the same vendor first, then two boxes that answer with
// their own versions.
sim::SimConfig TwoBoxesAndAStranger() {
  sim::SimConfig c = ParsedSim("esc,latency=0,boxes=2,box1.box-version=010101,box2.box-version=020202");
  c.devices.insert(c.devices.begin(), sim::SimDeviceInfo{"10C4", "EA60", false});
  return c;
}

std::string Text(IUsbBridge& bridge, std::uint32_t index, std::uint32_t selector) {
  ProductString s{};
  if (bridge.GetProductString(index, s, selector) != kBridgeOk) return "(none)";
  return s.data();
}

// The box's version, asked through `bridge` on the device it opens at index 0.
Bytes VersionAtFirstIndex(IUsbBridge& bridge) {
  DeviceHandle h = kNoHandle;
  if (bridge.Open(0, h) != kBridgeOk) return {};
  std::uint32_t n = 0;
  const Bytes ask{0xD9};
  Bytes reply(4);
  bridge.Write(h, ask, n);
  bridge.Read(h, reply, n);
  reply.resize(n);
  return reply;
}

TEST(SelectingBridge, ShowsOnlyTheBoxItsSelectorNames) {
  struct Case {
    std::string selector;
    std::uint32_t count;
    std::string path;  // of index 0
    Bytes version;
  };
  // Slot 0 is the stranger, so the boxes sit at 1-1.2 and 1-1.3.
  const Case cases[] = {
      {"1-1.3", 1, "1-1.3", {0xEE, 2, 2, 2}},
      {"SIM1003", 1, "1-1.3", {0xEE, 2, 2, 2}},
      {"1-1.2", 1, "1-1.2", {0xEE, 1, 1, 1}},
      {"SIM1002", 1, "1-1.2", {0xEE, 1, 1, 1}},
      // Only a program box is chosen, and only by its whole path or serial.
      {"1-1.1", 0, "(none)", {}},
      {"1-1", 0, "(none)", {}},
      {"sim1002", 0, "(none)", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selector);
    VirtualClock clock;
    sim::SimBridge inner(clock, TwoBoxesAndAStranger());
    inner.SetTimeouts(100, 100);
    SelectingBridge bridge(inner, c.selector);
    std::uint32_t count = 9;
    ASSERT_EQ(bridge.GetNumDevices(count), kBridgeOk);
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(Text(bridge, 0, kProductLinkName), c.path);
    EXPECT_EQ(Text(bridge, 1, kProductLinkName), "(none)");
    EXPECT_EQ(VersionAtFirstIndex(bridge), c.version);
    if (c.count == 1) {
      const auto opened = bridge.OpenedBox();
      ASSERT_TRUE(opened.has_value());
      EXPECT_EQ(opened->path, c.path);
      EXPECT_EQ(opened->serial, "SIM100" + c.path.substr(4));
    } else {
      EXPECT_FALSE(bridge.OpenedBox().has_value());
    }
  }
}

TEST(SelectingBridge, FollowsTheChosenBoxAsDevicesComeAndGo) {
  VirtualClock clock;
  sim::SimBridge inner(clock, ParsedSim("esc,latency=0,boxes=2,box2.box-version=020202"));
  inner.SetTimeouts(100, 100);
  SelectingBridge bridge(inner, "1-1.2");
  std::uint32_t count = 0;
  // Box 1 leaves: box 2 moves to the inner index 0 and is still the one shown.
  inner.Unplug(0);
  ASSERT_EQ(bridge.GetNumDevices(count), kBridgeOk);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(VersionAtFirstIndex(bridge), (Bytes{0xEE, 2, 2, 2}));
  // The chosen box leaves and comes back: absent, then found again.
  inner.Replug(500, 1);
  ASSERT_EQ(bridge.GetNumDevices(count), kBridgeOk);
  EXPECT_EQ(count, 0u);
  DeviceHandle h = kNoHandle;
  EXPECT_EQ(bridge.Open(0, h), kBridgeDeviceNotFound);
  clock.Advance(600);
  ASSERT_EQ(bridge.GetNumDevices(count), kBridgeOk);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(VersionAtFirstIndex(bridge), (Bytes{0xEE, 2, 2, 2}));
}

TEST(SelectingBridge, WithoutASelectorEveryDeviceIsShownAndTheBoxesListed) {
  VirtualClock clock;
  sim::SimBridge inner(clock, TwoBoxesAndAStranger());
  inner.SetTimeouts(100, 100);
  SelectingBridge bridge(inner, "");
  std::uint32_t count = 0;
  ASSERT_EQ(bridge.GetNumDevices(count), kBridgeOk);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(CountBoxes(bridge), 2u);
  const std::vector<BoxEntry> boxes = ListBoxes(bridge);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].index, 1u);
  EXPECT_EQ(boxes[0].path, "1-1.2");
  EXPECT_EQ(boxes[0].serial, "SIM1002");
  EXPECT_EQ(boxes[1].path, "1-1.3");
  EXPECT_TRUE(Selects("SIM1003", boxes[1]));
  EXPECT_FALSE(Selects("", boxes[1]));
  // The box opened at index 2 is named as the box it is.
  DeviceHandle h = kNoHandle;
  ASSERT_EQ(bridge.Open(2, h), kBridgeOk);
  const auto opened = bridge.OpenedBox();
  ASSERT_TRUE(opened.has_value());
  EXPECT_EQ(opened->path, "1-1.3");
}

}  // namespace
