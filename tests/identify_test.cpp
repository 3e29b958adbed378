// Asking the box's bootloader who it is.
#include <gtest/gtest.h>

#include "port/Controls.h"
#include "tests/support/DialogHarness.h"
#include "tests/support/DialogPeer.h"

namespace stelvane::testing {
namespace {

using Op = FakeBridge::Op;

// Builds the nine-byte reply the tests queue: four fixed bytes, the version, the signature with
// its high byte first, and the device code last.
std::vector<std::uint8_t> Info(std::uint8_t code, std::uint8_t major = 1, std::uint8_t minor = 2,
                               std::uint8_t sigHigh = 0x12, std::uint8_t sigLow = 0x34) {
  return {0xA0, 0xA1, 0x20, 0x26, major, minor, sigHigh, sigLow, code};
}

struct IdentifyFixture : ::testing::Test {
  DialogHarness h;
  void SetUp() override { h.Init(); }
};

TEST_F(IdentifyFixture, DeviceCodeSetsTheLastApplicationPage) {
  struct Case { std::uint8_t code; bool known; std::uint8_t page; };
  for (const Case c : {Case{0x81, true, 29}, Case{0x82, true, 29}, Case{0x83, true, 62}, Case{0x84, true, 124},
                       Case{0x85, true, 62}, Case{0x86, true, 124}, Case{0x80, false, 10}, Case{0x87, false, 10}}) {
    // Put back before each case because the one before leaves its own page: 0x80 follows 0x86,
    // which ends on 124, yet must end on 10.
    Peer(h.dlg).m_nLastAppPage = 10;
    h.bridge.QueueRx(Info(c.code));
    EXPECT_EQ(h.dlg.IdentifyBootloader(), c.known) << int(c.code);
    EXPECT_EQ(Peer(h.dlg).m_nLastAppPage, c.page) << int(c.code);
    EXPECT_EQ(Peer(h.dlg).m_blInfo.deviceCode, c.code);  // stored even when unknown
  }
  // High byte first: 0x12 then 0x34 gives 0x1234, where the other order would give 0x3412.
  EXPECT_EQ(Peer(h.dlg).m_blInfo.signature, 0x1234);
  EXPECT_EQ(Peer(h.dlg).m_blInfo.fwVersionMajor, 1);
  EXPECT_EQ(Peer(h.dlg).m_blInfo.fwVersionMinor, 2);
  EXPECT_TRUE(h.window.Messages().empty());
  for (const auto& w : h.bridge.Writes()) EXPECT_EQ(w, (std::vector<std::uint8_t>{0x00}));
}

TEST_F(IdentifyFixture, StartsFromNoKnownDeviceAndPageTen) {
  EXPECT_EQ(Peer(h.dlg).m_blInfo.deviceCode, 0);
  EXPECT_EQ(Peer(h.dlg).m_blInfo.signature, 0);
  EXPECT_EQ(Peer(h.dlg).m_nLastAppPage, 10);
}

TEST_F(IdentifyFixture, AShortReplyIsLeftQueuedAndTheKeptValuesDecide) {
  h.bridge.QueueRx(Info(0x84));
  ASSERT_TRUE(h.dlg.IdentifyBootloader());
  h.bridge.QueueRx({1, 2, 3, 4, 5, 6, 7, 8});  // eight of nine bytes
  // Drops the first exchange's calls, so its Read does not count in the check below that nothing
  // was read.
  h.bridge.calls.clear();
  // Still true, because the code kept from the first reply, 0x84, is a known one.
  EXPECT_TRUE(h.dlg.IdentifyBootloader());
  EXPECT_EQ(Peer(h.dlg).m_blInfo.deviceCode, 0x84);
  EXPECT_EQ(Peer(h.dlg).m_nLastAppPage, 124);
  EXPECT_TRUE(h.bridge.CallsOf(Op::Read).empty());
  EXPECT_EQ(h.bridge.devices[0].rx.size(), 8u);
  // The wait is bounded by 100 ms on the clock.
  EXPECT_GE(h.bridge.CallsOf(Op::RxQueue).size(), 2u);
}

TEST_F(IdentifyFixture, ExchangeFailuresAreReportedAndKeepThePreviousAnswer) {
  h.bridge.QueueRx(Info(0x83));
  ASSERT_TRUE(h.dlg.IdentifyBootloader());
  for (Op op : {Op::Write, Op::RxQueue, Op::Read}) {
    // The waiting reply names another device, 0x81 with page 29, so finding 0x83 and page 62 at
    // the end shows that none of it was taken over.
    h.bridge.QueueRx(Info(0x81));
    h.bridge.FailNext(op);
    EXPECT_FALSE(h.dlg.IdentifyBootloader());
    // A reply left unread by a failed step would otherwise still be queued ahead of the next
    // round's.
    h.bridge.devices[0].rx.clear();
  }
  ASSERT_EQ(h.window.Messages().size(), 3u);
  for (const auto& m : h.window.Messages()) {
    EXPECT_EQ(m.text, "Error reading device bootloader version");
    EXPECT_EQ(m.caption, kTestAppName);
    EXPECT_EQ(m.icon, MbIcon::None);
  }
  EXPECT_EQ(Peer(h.dlg).m_blInfo.deviceCode, 0x83);
  EXPECT_EQ(Peer(h.dlg).m_nLastAppPage, 62);
}

TEST_F(IdentifyFixture, NoDeviceSendsNothingAndRepaintsTheVersionText) {
  Peer(h.dlg).m_hDevice = kNoHandle;
  h.bridge.calls.clear();
  // Hidden first, so that finding it visible afterwards can only come from the call, even though
  // no device was asked.
  h.window.Control(IDC_VERSION_TEXT).visible = false;
  EXPECT_FALSE(h.dlg.IdentifyBootloader());
  EXPECT_TRUE(h.bridge.calls.empty());
  EXPECT_TRUE(h.window.Control(IDC_VERSION_TEXT).visible);
  EXPECT_TRUE(h.window.Messages().empty());
}

}  // namespace
}  // namespace stelvane::testing
