// Finding the box, following arrival and removal, and the lock around calls.
#include <gtest/gtest.h>

#include "port/Controls.h"
#include "link/DeviceLock.h"
#include "link/ForwardingBridge.h"
#include "port/HotPlug.h"
#include "link/Notification.h"
#include "tests/support/DialogHarness.h"
#include "tests/support/DialogPeer.h"

namespace stelvane::testing {
namespace {

using Op = FakeBridge::Op;

// One device list and the search result it must give. The test reads openStatus at each position
// of ids, so the two lists need the same length, even for devices whose open is not expected to be
// tried.
struct SearchCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> ids;  // vendor, product per device
  std::vector<BridgeStatus> openStatus;                  // per device
  int found;
  std::uint32_t index;  // m_nDeviceIndex afterwards
  std::vector<std::uint32_t> opened;  // indices whose open was tried
};

class DeviceSearch : public ::testing::TestWithParam<SearchCase> {};

// Runs one search over the case's devices and checks the result through the dialog's members as
// well as the return value. The list of tried opens shows that devices whose ids do not match are
// passed over without an open, and that the search stops at the first open that succeeds.
TEST_P(DeviceSearch, FindsTheLowestMatchThatOpens) {
  const SearchCase& c = GetParam();
  DialogHarness h(c.ids.size());
  for (std::size_t i = 0; i < c.ids.size(); ++i) {
    h.bridge.devices[i].vid = c.ids[i].first;
    h.bridge.devices[i].pid = c.ids[i].second;
    h.bridge.devices[i].openStatus = c.openStatus[i];
  }
  // 77 lies outside every device list used here, so finding it again afterwards proves that the
  // search did not write the index.
  Peer(h.dlg).m_nDeviceIndex = 77;
  EXPECT_EQ(h.dlg.FindAndOpenBox(), c.found);
  EXPECT_EQ(Peer(h.dlg).m_nDeviceIndex, c.index);
  EXPECT_EQ(Peer(h.dlg).m_nDeviceCount, c.ids.size());
  std::vector<std::uint32_t> opened;
  for (const auto& call : h.bridge.CallsOf(Op::Open)) opened.push_back(call.index);
  EXPECT_EQ(opened, c.opened);
  // A handle must be present exactly when the search reports 1; a failed open may not leave one
  // behind on a fresh dialog.
  EXPECT_EQ(Peer(h.dlg).m_hDevice != kNoHandle, c.found == 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DeviceSearch,
    ::testing::Values(
        SearchCase{"TwoMatchesFirstWins", {{"10C4", "EA61"}, {"10C4", "EA61"}}, {0, 0}, 1, 0, {0}},
        SearchCase{"FailedOpenIsSkipped", {{"10C4", "EA61"}, {"10C4", "EA61"}}, {kBridgeDeviceIoFailed, 0}, 1, 1, {0, 1}},
        SearchCase{"FailedOpenKeepsItsIndex", {{"1234", "5678"}, {"10C4", "EA61"}, {"10C4", "0001"}}, {0, kBridgeDeviceIoFailed, 0}, 0, 1, {1}},
        SearchCase{"LowerCaseVendorMatches", {{"10c4", "ea61"}}, {0}, 1, 0, {0}},
        SearchCase{"TrailingBlankDoesNotMatch", {{"10C4 ", "EA61"}}, {0}, 0, 77, {}},
        SearchCase{"OtherProductDoesNotMatch", {{"10C4", "EA60"}}, {0}, 0, 77, {}},
        SearchCase{"NoDevices", {}, {}, 0, 77, {}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(DeviceSearchFailures, CountOrProductStringFailuresFindNothingWithoutMessages) {
  DialogHarness h(2);
  h.bridge.countStatus = kBridgeDeviceIoFailed;
  EXPECT_EQ(h.dlg.FindAndOpenBox(), 0);
  // Two devices are attached, but a failed count must read as none.
  EXPECT_EQ(Peer(h.dlg).m_nDeviceCount, 0u);

  h.bridge.countStatus = kBridgeOk;
  h.bridge.devices[0].vidStatus = kBridgeDeviceIoFailed;  // skipped: next index
  h.bridge.devices[1].pidStatus = kBridgeDeviceIoFailed;
  // Device 0 fails on its vendor string and device 1 on its product string, so neither can be
  // recognised and no open may be tried.
  EXPECT_EQ(h.dlg.FindAndOpenBox(), 0);
  EXPECT_TRUE(h.window.Messages().empty());
  EXPECT_TRUE(h.bridge.CallsOf(Op::Open).empty());
}

// Each successful search replaces the handle without closing the one before, and a search that
// finds nothing leaves the last handle in place. A handle other than kNoHandle is therefore no
// proof that a box is attached.
TEST(DeviceSearchFailures, SearchNeverClosesAndKeepsTheHandleWhenNothingIsFound) {
  DialogHarness h;
  ASSERT_EQ(h.dlg.FindAndOpenBox(), 1);
  const DeviceHandle first = Peer(h.dlg).m_hDevice;
  ASSERT_EQ(h.dlg.FindAndOpenBox(), 1);
  EXPECT_NE(Peer(h.dlg).m_hDevice, first);  // overwritten, the old one not closed
  h.bridge.Unplug(0);
  EXPECT_EQ(h.dlg.FindAndOpenBox(), 0);
  EXPECT_NE(Peer(h.dlg).m_hDevice, kNoHandle);
  EXPECT_TRUE(h.bridge.CallsOf(Op::Close).empty());
}

std::vector<std::uint8_t> BridgeRemoval(const std::string& path = "usb:1-1") {
  return MakeNotifyRecord(kDeviceTypeInterface, kBridgeInterfaceGuid, path);
}

// Follows one box through removal, a command while it is gone, and its return. The connected flag
// and the handle part ways here: removal clears the flag but leaves the handle, so code that needs
// a live box has to go by the flag.
TEST(DevicePresence, UnplugKeepsTheStaleHandleAndSelectReportsTheLostConnection) {
  DialogHarness h;
  h.Init();
  ASSERT_EQ(Peer(h.dlg).m_bUsbConnected, 1);
  const DeviceHandle handle = Peer(h.dlg).m_hDevice;

  h.bridge.Unplug(0);
  EXPECT_TRUE(h.dlg.OnDeviceChange(kDeviceRemoveComplete, BridgeRemoval()));
  EXPECT_EQ(Peer(h.dlg).m_bUsbConnected, 0);
  EXPECT_EQ(Peer(h.dlg).m_hDevice, handle);
  // Losing the box is not the same as finding none on an arrival; only the latter sets this flag
  // in these tests.
  EXPECT_EQ(Peer(h.dlg).m_bBoxTooOld, 0);
  EXPECT_FALSE(h.window.Control(IDC_USB_LAMP_ON).visible);

  h.dlg.OnSelect();
  ASSERT_EQ(h.window.Messages().size(), 1u);
  EXPECT_EQ(h.window.Messages()[0].text, "USB Connection Error!");

  // Plugged in again: a fresh handle replaces the stale one, which stays open.
  h.bridge.devices[0].present = true;
  // The record is empty, so the search after an arrival cannot depend on what the record names.
  h.dlg.OnDeviceChange(kDeviceArrival, {});
  EXPECT_EQ(Peer(h.dlg).m_bUsbConnected, 1);
  EXPECT_EQ(Peer(h.dlg).m_bBoxTooOld, 0);
  EXPECT_NE(Peer(h.dlg).m_hDevice, handle);
  EXPECT_TRUE(h.bridge.CallsOf(Op::Close).empty());
}

TEST(DevicePresence, ArrivalWithoutABoxMarksItTooOld) {
  DialogHarness h;
  h.bridge.devices[0].vid = "0483";  // something else arrived
  h.Init();
  const std::vector<std::uint8_t> anyRecord(8, 0);
  h.dlg.OnDeviceChange(kDeviceArrival, anyRecord);
  EXPECT_EQ(Peer(h.dlg).m_bBoxTooOld, 1);
  EXPECT_EQ(Peer(h.dlg).m_bUsbConnected, 0);
}

// A removal counts as the box's only if both the device type and the interface class match. Each
// record breaks that in its own way: a class that differs by one bit, a different type, and a
// record too short to decode.
TEST(DevicePresence, RemovalOfOtherDevicesOnlyRefreshesTheLamps) {
  DialogHarness h;
  h.Init();
  Guid other = kBridgeInterfaceGuid;
  other[0] ^= 1;
  const std::vector<std::vector<std::uint8_t>> records = {
      MakeNotifyRecord(kDeviceTypeInterface, other, "usb:1-2"),
      MakeNotifyRecord(2, kBridgeInterfaceGuid, "C:"),
      std::vector<std::uint8_t>(12, 0),  // too short to name a class: never read past its end
  };
  for (const auto& r : records) {
    h.bridge.calls.clear();
    // The lamp is hidden by hand so that seeing it again proves the refresh ran; the empty call
    // list proves that no search did.
    h.window.Control(IDC_USB_LAMP_ON).visible = false;
    EXPECT_TRUE(h.dlg.OnDeviceChange(kDeviceRemoveComplete, r));
    EXPECT_TRUE(h.bridge.calls.empty());
    EXPECT_TRUE(h.window.Control(IDC_USB_LAMP_ON).visible);
  }
  h.bridge.calls.clear();
  // The record would match the box's interface, so it is the event code alone that makes the
  // dialog leave the bridge untouched.
  h.dlg.OnDeviceChange(0x0007, BridgeRemoval());  // some other event
  EXPECT_TRUE(h.bridge.calls.empty());
}

TEST(NotifyRecord, FilterAndRemovalRecordLayout) {
  const NotifyFilter f = MakeBridgeNotifyFilter();
  EXPECT_EQ(f[0], 32);
  EXPECT_EQ(f[4], 5);
  EXPECT_EQ(f[12], 0x62);  // {3C5E1462-...}: first field little-endian
  EXPECT_EQ(f[27], 0x18);
  EXPECT_EQ(f[28], 0);

  // 300 characters are more than a single byte can count, so a length cut to one byte would show
  // up here.
  const auto r = MakeNotifyRecord(kDeviceTypeInterface, kBridgeInterfaceGuid, std::string(300, 'p'));
  const DecodedNotify d = DecodeNotifyRecord(r);
  EXPECT_TRUE(d.valid);
  EXPECT_EQ(d.path.size(), 300u);
  // A path without its terminating zero stops at the record's end.
  std::vector<std::uint8_t> cut(r.begin(), r.begin() + 40);
  // The path starts at byte 28, after the 16 bytes of the class id at 12 to 27. Of the 40 bytes
  // kept, 40 - 28 = 12 belong to the path.
  EXPECT_EQ(DecodeNotifyRecord(cut).path, std::string(12, 'p'));
}

TEST(RawOperations, CommandBytesAndFinish) {
  DialogHarness h;
  h.Init();
  EXPECT_EQ(h.dlg.Link().SendCommandByte(0xD9), kBridgeOk);
  EXPECT_EQ(Peer(h.dlg).m_txByte, 0xD9);
  const std::array<std::uint8_t, 6> block = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(h.dlg.Link().SendCommandBlock(block), kBridgeOk);
  EXPECT_TRUE(h.dlg.Link().BlFinish());
  EXPECT_EQ(Peer(h.dlg).m_txByte, 0xD9);  // the finish byte is staged elsewhere
  EXPECT_EQ(h.bridge.Writes(), (std::vector<std::vector<std::uint8_t>>{
                                   {0xD9}, {1, 2, 3, 4, 5, 6}, {0x05}}));

  h.bridge.FailNext(Op::Write);
  EXPECT_FALSE(h.dlg.Link().BlFinish());
  // Without a handle the finish fails before it reaches the bridge. The call list is emptied first
  // because it still holds the earlier writes.
  Peer(h.dlg).m_hDevice = kNoHandle;
  h.bridge.calls.clear();
  EXPECT_FALSE(h.dlg.Link().BlFinish());
  EXPECT_TRUE(h.bridge.calls.empty());
}

TEST(RawOperations, ReadReplyFillsTheSharedBufferAndTimesOutShort) {
  DialogHarness h;
  h.Init();
  // The filler differs from both queued bytes, so each place in the buffer shows whether the read
  // wrote to it.
  Peer(h.dlg).m_rxBuf.fill(0xAA);
  h.bridge.QueueRx({0xEE, 0x01});
  EXPECT_NE(h.dlg.Link().ReadReply(4), kBridgeOk);  // only two of four bytes came
  EXPECT_EQ(Peer(h.dlg).m_rxBuf[0], 0xEE);
  EXPECT_EQ(Peer(h.dlg).m_rxBuf[1], 0x01);
  EXPECT_EQ(Peer(h.dlg).m_rxBuf[2], 0xAA);  // never cleared by the read itself
}

// Drives start-up, a posted command and an arrival through the dialog, then asks the fake bridge
// whether a call came with the lock not held exactly once. The final depth of 0 shows that each
// lock taken on this thread was released.
TEST(DeviceLockDiscipline, EveryCallHoldsTheLockExactlyOnce) {
  DialogHarness h;
  h.bridge.Reply({0xD5}, {0x26});
  h.bridge.Reply({0xD7}, {0x0C, 0x46, 0x10, 0x64, 0, 0, 0});
  h.Init();
  h.window.PostCommand(IDC_ESC);
  h.window.RunUntil([&] { return Peer(h.dlg).m_nTarget == TARGET_ESC; }, 5000);
  h.dlg.OnDeviceChange(kDeviceArrival, {});
  // With no calls at all the violation count would be 0 too, so this keeps the next check from
  // passing on nothing.
  ASSERT_FALSE(h.bridge.calls.empty());
  EXPECT_EQ(h.bridge.LockViolations(), 0);
  EXPECT_EQ(h.dlg.Link().Lock().DepthHeldByThisThread(), 0);
}

// The depth goes up and down with each scope, while gScopes only grows. Neither is reset, so the
// exact total checked below relies on no other test using ScopeProbe.
int gScopeDepth = 0;
int gScopes = 0;
struct ScopeProbe {
  ScopeProbe() {
    ++gScopeDepth;
    ++gScopes;
  }
  ~ScopeProbe() { --gScopeDepth; }
};

TEST(ForwardingBridge, PassesEveryCallOnInsideItsScope) {
  FakeBridge fake;
  fake.Reply({0xD9}, {0xEE, 0x01, 0x02, 0x03});
  // Starts at -1 so that a hook that never ran can be told from a write made outside a scope,
  // which would give 0.
  int depthAtWrite = -1;
  fake.onWrite = [&](FakeBridge&, std::size_t, const std::vector<std::uint8_t>&) {
    depthAtWrite = gScopeDepth;
  };
  BasicForwardingBridge<ScopeProbe> bridge(fake);

  std::uint32_t count = 0;
  EXPECT_EQ(bridge.GetNumDevices(count), kBridgeOk);
  EXPECT_EQ(count, 1u);
  ProductString pid{};
  EXPECT_EQ(bridge.GetProductString(0, pid, kProductPid), kBridgeOk);
  EXPECT_STREQ(pid.data(), "EA61");
  DeviceHandle h = kNoHandle;
  ASSERT_EQ(bridge.Open(0, h), kBridgeOk);
  EXPECT_EQ(bridge.SetTimeouts(2000, 700), kBridgeOk);
  EXPECT_EQ(fake.readTimeout, 2000u);
  EXPECT_EQ(fake.writeTimeout, 700u);
  const std::uint8_t query[] = {0xD9};
  std::uint32_t written = 0;
  EXPECT_EQ(bridge.Write(h, query, written), kBridgeOk);
  EXPECT_EQ(written, 1u);
  // The hook runs during the inner bridge's write, so 1 means that the scope was already open
  // then, and opened only once.
  EXPECT_EQ(depthAtWrite, 1);
  std::uint32_t queued = 0, queueStatus = 0;
  EXPECT_EQ(bridge.CheckRxQueue(h, queued, queueStatus), kBridgeOk);
  // The write of 0xD9 queued the four scripted reply bytes.
  EXPECT_EQ(queued, 4u);
  std::array<std::uint8_t, 4> reply{};
  std::uint32_t read = 0;
  EXPECT_EQ(bridge.Read(h, reply, read), kBridgeOk);
  EXPECT_EQ(read, 4u);
  EXPECT_EQ(reply, (std::array<std::uint8_t, 4>{0xEE, 0x01, 0x02, 0x03}));
  EXPECT_EQ(bridge.Close(h), kBridgeOk);
  // One scope for each call so far: count, product string, open, time-outs, write, queue check,
  // read and close. The failing open below comes after this check and is not in the total.
  EXPECT_EQ(gScopes, 8);
  EXPECT_EQ(gScopeDepth, 0);

  // A failure comes back as the inner bridge gave it.
  fake.FailNext(FakeBridge::Op::Open, 1, kBridgeDeviceNotFound);
  EXPECT_EQ(bridge.Open(0, h), kBridgeDeviceNotFound);
}

}  // namespace
}  // namespace stelvane::testing
