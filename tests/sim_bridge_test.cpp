// The simulated bridge as the port's contract and the front ends see it:
// device list, handles, timing, scripted faults and hot-plug.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "tests/support/SimHarness.h"
#include "box_update/FlashLayout.h"
#include "link/Notification.h"
#include "sim/SimBridge.h"
#include "tests/support/TempDir.h"
#include "tests/support/VirtualClock.h"

namespace {

using stelvane::DeviceHandle;
using stelvane::kBridgeOk;
using stelvane::ProductString;
using stelvane::sim::SimBridge;
using stelvane::sim::SimConfig;
using stelvane::testing::VirtualClock;
using Bytes = std::vector<std::uint8_t>;

// D9 asks the box for its version. EE leads the reply and the three version bytes follow, here 01
// 02 03, the value a box has when its configuration sets no box-version.
const Bytes kBoxVersion = {0xD9};
const Bytes kBoxVersionReply = {0xEE, 0x01, 0x02, 0x03};
// Five FF bytes and 15 restart the box into its bootloader. The request itself is not answered, so
// a test sees its effect through the next command, such as 00, which then brings nine bytes.
const Bytes kBootloaderRequest = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x15};

SimConfig Parsed(const std::string& text) { return stelvane::testing::ParsedSim(text); }

// One call of the notify sink. The raw record is decoded on arrival, so tests compare fields
// instead of bytes.
struct Notice {
  std::uint32_t event;
  stelvane::DecodedNotify record;
};

// A bridge on a clock that only moves when slept or advanced, so the times a
// test sees are exact.
class SimBridgeTest : public ::testing::Test {
 protected:
  // Builds the bridge and opens index 0 into handle_, whatever device the configuration puts
  // there. A failed ASSERT here ends this helper but not the calling test, which then runs on with
  // kNoHandle.
  void Start(SimConfig config) {
    bridge_ = std::make_unique<SimBridge>(clock_, std::move(config));
    bridge_->SetNotifySink([this](std::uint32_t event, std::vector<std::uint8_t> record) {
      notices_.push_back({event, stelvane::DecodeNotifyRecord(record)});
    });
    ASSERT_EQ(bridge_->SetTimeouts(2000, 2000), kBridgeOk);
    ASSERT_EQ(bridge_->Open(0, handle_), kBridgeOk);
  }

  // Hands back the status alone. The written count is dropped, so a test that cares about it has
  // to call Write itself.
  stelvane::BridgeStatus Send(const Bytes& bytes, DeviceHandle h) {
    std::uint32_t written = 0;
    return bridge_->Write(h, bytes, written);
  }
  stelvane::BridgeStatus Send(const Bytes& bytes) { return Send(bytes, handle_); }

  // Everything that arrives within the read time-out, up to 16 bytes.
  Bytes Collect(DeviceHandle h) {
    // The status of Read is ignored on purpose: fewer than 16 bytes make it non-zero, although the
    // bytes that came are valid and counted in n. Such a short read also waits out the whole
    // time-out, so with the 2000 ms from Start one Collect moves the virtual clock by up to two
    // seconds. Tests that check exact times use Queued or a Read of the exact size instead.
    Bytes buf(16);
    std::uint32_t n = 0;
    bridge_->Read(h, buf, n);
    buf.resize(n);
    return buf;
  }
  Bytes Collect() { return Collect(handle_); }

  // Looks at the queue without waiting, so the clock stays where the test put it.
  std::uint32_t Queued() {
    std::uint32_t n = 0, status = 0;
    EXPECT_EQ(bridge_->CheckRxQueue(handle_, n, status), kBridgeOk);
    return n;
  }

  std::uint32_t Count() {
    std::uint32_t n = 0;
    EXPECT_EQ(bridge_->GetNumDevices(n), kBridgeOk);
    return n;
  }

  // Declared before bridge_, which is built on a reference to it, so the clock is also destroyed
  // after the bridge. Times start at 1000, hence sums such as 1005 in the tests.
  VirtualClock clock_{1000, 0};
  std::unique_ptr<SimBridge> bridge_;
  DeviceHandle handle_ = stelvane::kNoHandle;
  std::vector<Notice> notices_;
};

TEST_F(SimBridgeTest, ListsConfiguredDevicesWithTheirTexts) {
  SimConfig c;
  // The two vendor texts differ in case to show that the bridge hands them out as configured,
  // without normalising them.
  c.devices = {{"10C4", "EA60", false}, {"10c4", "EA61", true}};
  Start(c);
  EXPECT_EQ(Count(), 2u);
  ProductString s{};
  const auto text = [&](std::uint32_t index, std::uint32_t selector) {
    // Filling the buffer with a visible character means the terminating zero must come from the
    // bridge. Left-over zeros can't hide a missing one.
    s.fill('#');
    EXPECT_EQ(bridge_->GetProductString(index, s, selector), kBridgeOk);
    return std::string(s.data());
  };
  EXPECT_EQ(text(0, stelvane::kProductVid), "10C4");
  EXPECT_EQ(text(0, stelvane::kProductPid), "EA60");
  EXPECT_EQ(text(1, stelvane::kProductVid), "10c4");
  EXPECT_EQ(text(1, stelvane::kProductPid), "EA61");
  EXPECT_EQ(text(1, stelvane::kProductLinkName), bridge_->DevicePath(1));
  EXPECT_NE(text(0, stelvane::kProductLinkName), text(1, stelvane::kProductLinkName));
  EXPECT_FALSE(text(1, stelvane::kProductSerialNumber).empty());
  EXPECT_FALSE(text(1, stelvane::kProductDescription).empty());
  // Selector 5 names no text, and index 2 is one past the end of a list of two. Both must be
  // refused, for the texts as well as for Open.
  EXPECT_NE(bridge_->GetProductString(1, s, 5), kBridgeOk);
  EXPECT_NE(bridge_->GetProductString(2, s, stelvane::kProductVid), kBridgeOk);
  DeviceHandle h = stelvane::kNoHandle;
  EXPECT_NE(bridge_->Open(2, h), kBridgeOk);
}

TEST_F(SimBridgeTest, ForeignDeviceTakesWritesButNeverAnswersNorCounts) {
  SimConfig c;
  c.devices = {{"10C4", "EA60", false}, {"10C4", "EA61", true}};
  Start(c);  // index 0: the foreign device
  EXPECT_EQ(Send(kBoxVersion), kBridgeOk);
  EXPECT_TRUE(Collect().empty());
  // WriteCalls leaves out writes to a foreign device. The write to the box below brings it to 1.
  EXPECT_EQ(bridge_->WriteCalls(), 0u);

  DeviceHandle box = stelvane::kNoHandle;
  ASSERT_EQ(bridge_->Open(1, box), kBridgeOk);
  EXPECT_EQ(Send(kBoxVersion, box), kBridgeOk);
  EXPECT_EQ(Collect(box), kBoxVersionReply);
  EXPECT_EQ(bridge_->WriteCalls(), 1u);
}

TEST_F(SimBridgeTest, HandlesFollowTheContract) {
  Start({});
  DeviceHandle second = stelvane::kNoHandle;
  ASSERT_EQ(bridge_->Open(0, second), kBridgeOk);
  EXPECT_NE(second, handle_);
  // Both handles reach the one connection.
  EXPECT_EQ(Send(kBoxVersion, second), kBridgeOk);
  // Written through one handle and read through the other: the receive queue belongs to the
  // connection, not to the handle.
  EXPECT_EQ(Collect(handle_), kBoxVersionReply);

  // A restart into the bootloader keeps the device and its handles.
  EXPECT_EQ(Send(kBootloaderRequest), kBridgeOk);
  EXPECT_EQ(Count(), 1u);
  EXPECT_EQ(Send({0x00}, second), kBridgeOk);
  EXPECT_EQ(Collect(second).size(), 9u);

  ASSERT_EQ(bridge_->Close(second), kBridgeOk);
  Bytes buf(1);
  std::uint32_t n = 0, status = 0;
  // A closed handle is refused by every call that takes one, and so are kNoHandle and a number
  // that Open never gave out.
  EXPECT_NE(bridge_->Close(second), kBridgeOk);
  EXPECT_NE(bridge_->Read(second, buf, n), kBridgeOk);
  EXPECT_NE(Send(kBoxVersion, second), kBridgeOk);
  EXPECT_NE(bridge_->CheckRxQueue(second, n, status), kBridgeOk);
  EXPECT_NE(bridge_->CheckRxQueue(stelvane::kNoHandle, n, status), kBridgeOk);
  EXPECT_NE(bridge_->Read(12345, buf, n), kBridgeOk);
  // The other handle is untouched by the close.
  EXPECT_EQ(Send(kBoxVersion), kBridgeOk);
  EXPECT_EQ(Collect(), kBoxVersionReply);
}

TEST_F(SimBridgeTest, QueueShowsRepliesOnlyOnceTheirTimeHasCome) {
  SimConfig c;
  c.latencyMs = 5;
  Start(c);
  ASSERT_EQ(Send(kBoxVersion), kBridgeOk);
  // The reply exists from the write on but is not counted until its latency has passed: nothing at
  // 4 ms, all four bytes together at 5 ms.
  EXPECT_EQ(Queued(), 0u);
  clock_.Advance(4);
  EXPECT_EQ(Queued(), 0u);
  clock_.Advance(1);
  EXPECT_EQ(Queued(), 4u);
}

TEST_F(SimBridgeTest, ReadWaitsForTheReplyOrTheTimeOut) {
  SimConfig c;
  c.latencyMs = 5;
  Start(c);
  ASSERT_EQ(Send(kBoxVersion), kBridgeOk);
  Bytes buf(4);
  std::uint32_t n = 0;
  EXPECT_EQ(bridge_->Read(handle_, buf, n), kBridgeOk);
  EXPECT_EQ(buf, kBoxVersionReply);
  // Start time 1000 plus latency 5. The read returned as soon as its four bytes were there and did
  // not use up the 2000 ms.
  EXPECT_EQ(clock_.Now(), 1005u);

  // Asking for more than comes: what came, a non-zero status, the full wait.
  ASSERT_EQ(bridge_->SetTimeouts(300, 300), kBridgeOk);
  ASSERT_EQ(Send(kBoxVersion), kBridgeOk);
  buf.assign(8, 0);
  // The second reply is due at 1010, but eight bytes were asked for, so the read goes on waiting
  // until 1305 and reports the shortfall in its status.
  EXPECT_NE(bridge_->Read(handle_, buf, n), kBridgeOk);
  EXPECT_EQ(n, 4u);
  EXPECT_EQ(Bytes(buf.begin(), buf.begin() + 4), kBoxVersionReply);
  EXPECT_EQ(clock_.Now(), 1005u + 300u);
}

TEST_F(SimBridgeTest, EraseTakesItsTimeAndRepliesKeepTheirOrder) {
  SimConfig c;
  c.latencyMs = 2;
  c.eraseMs = 30;
  Start(c);
  // The clock stands still through all these writes, so they share one starting moment. The box
  // works them off in turn, each starting when the one before is done: the erase answers at 4 + 30
  // + 2 = 36 ms, and the get-info sent behind it at 36 + 2 = 38 ms rather than at 2.
  ASSERT_EQ(Send(kBootloaderRequest), kBridgeOk);
  ASSERT_EQ(Send({0x06, 0xA5, 0xF1}), kBridgeOk);  // ready at +2
  ASSERT_EQ(Send({0x01, 0x0A}), kBridgeOk);        // +4
  ASSERT_EQ(Send({0x02}), kBridgeOk);              // +36
  ASSERT_EQ(Send({0x00}), kBridgeOk);              // +38, behind the erase
  clock_.Advance(35);
  EXPECT_EQ(Queued(), 2u);
  clock_.Advance(1);
  EXPECT_EQ(Queued(), 3u);
  clock_.Advance(1);
  EXPECT_EQ(Queued(), 3u);
  clock_.Advance(1);
  // Three single-byte replies and the nine bytes of get-info.
  EXPECT_EQ(Queued(), 12u);
}

TEST_F(SimBridgeTest, WriteTimeFaultsHitTheirWriteOnly) {
  // The number after @ counts the writes to the box from 1, so the first exchange is undisturbed
  // and the next three meet one fault each.
  Start(Parsed("esc,fault=drop-reply@2,fault=corrupt-reply@3,fault=fail-write@4"));
  EXPECT_EQ(Send(kBoxVersion), kBridgeOk);
  EXPECT_EQ(Collect(), kBoxVersionReply);
  EXPECT_EQ(Send(kBoxVersion), kBridgeOk);
  EXPECT_TRUE(Collect().empty());
  EXPECT_EQ(Send(kBoxVersion), kBridgeOk);
  // The corrupted reply keeps its length. One bit of its first byte is flipped, EE to EF.
  EXPECT_EQ(Collect(), (Bytes{0xEF, 0x01, 0x02, 0x03}));
  // A failed write delivers nothing: the box stays in its application.
  EXPECT_NE(Send(kBootloaderRequest), kBridgeOk);
  EXPECT_EQ(Send({0xD5}), kBridgeOk);
  EXPECT_EQ(Collect(), (Bytes{0x26}));
  // The failed write is counted too. Otherwise the positions of later faults would shift.
  EXPECT_EQ(bridge_->WriteCalls(), 5u);
}

TEST_F(SimBridgeTest, LateReplyComesAfterTheControllersQueueWait) {
  Start(Parsed("esc,latency=2,fault=late-reply@1"));
  ASSERT_EQ(Send(kBoxVersion), kBridgeOk);
  // An ordinary reply would be due after 2 ms. This one is still missing at 100 ms, the wait the
  // flaky test below allows, and complete at 152 ms.
  clock_.Advance(100);
  EXPECT_EQ(Queued(), 0u);
  clock_.Advance(52);
  EXPECT_EQ(Queued(), 4u);
}

TEST_F(SimBridgeTest, FailReadFailsTheNextReadOnly) {
  Start(Parsed("esc,fault=fail-read@1"));
  ASSERT_EQ(Send(kBoxVersion), kBridgeOk);
  Bytes buf(4);
  std::uint32_t n = 0;
  // The write sets the fault off and the following read meets it. The read reports no bytes and
  // leaves the reply in the queue, where the second read finds it.
  EXPECT_NE(bridge_->Read(handle_, buf, n), kBridgeOk);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(bridge_->Read(handle_, buf, n), kBridgeOk);
  EXPECT_EQ(buf, kBoxVersionReply);
}

TEST_F(SimBridgeTest, RefuseOpenFailsTheNextOpenOnly) {
  Start(Parsed("esc,fault=refuse-open@1"));
  ASSERT_EQ(Send(kBootloaderRequest), kBridgeOk);
  ASSERT_EQ(bridge_->Close(handle_), kBridgeOk);
  // The fault was set off by the first write, so the Open inside Start came too early to meet it
  // and this one is refused.
  EXPECT_NE(bridge_->Open(0, handle_), kBridgeOk);
  EXPECT_EQ(bridge_->Open(0, handle_), kBridgeOk);
  // Nine bytes show that the box stayed in its bootloader through the close, the refused open and
  // the new open.
  EXPECT_EQ(Send({0x00}), kBridgeOk);
  EXPECT_EQ(Collect().size(), 9u);
}

TEST_F(SimBridgeTest, UnplugRemovesTheBoxAndNotifiesOnPoll) {
  Start(Parsed("esc,fault=unplug@2"));
  // Read while the box is still listed, because index 0 names nothing after the removal.
  const std::string path = bridge_->DevicePath(0);
  ASSERT_EQ(Send(kBoxVersion), kBridgeOk);
  // The write that triggers the unplug still reports success. The loss shows in the device count
  // and in the write after it.
  ASSERT_EQ(Send(kBoxVersion), kBridgeOk);
  EXPECT_EQ(Count(), 0u);
  EXPECT_NE(Send(kBoxVersion), kBridgeOk);
  EXPECT_TRUE(notices_.empty()) << "notifications wait for Poll";

  bridge_->Poll();
  ASSERT_EQ(notices_.size(), 1u);
  EXPECT_EQ(notices_[0].event, stelvane::kDeviceRemoveComplete);
  EXPECT_TRUE(notices_[0].record.valid);
  EXPECT_EQ(notices_[0].record.deviceType, stelvane::kDeviceTypeInterface);
  EXPECT_EQ(notices_[0].record.classId, stelvane::kBridgeInterfaceGuid);
  EXPECT_EQ(notices_[0].record.path, path);

  // An unplug is final: even ten seconds later there is no arrival, unlike with replug.
  clock_.Advance(10000);
  bridge_->Poll();
  EXPECT_EQ(notices_.size(), 1u);
  EXPECT_EQ(Count(), 0u);
}

TEST_F(SimBridgeTest, ReplugBringsTheBoxBackWithAFreshHandle) {
  Start(Parsed("esc,fault=replug@1"));
  ASSERT_EQ(Send(kBootloaderRequest), kBridgeOk);
  EXPECT_EQ(Count(), 0u);
  // The box is away for 500 ms: absent at 499, back one millisecond later. The first Poll delivers
  // the removal and the second the arrival, which fixes the order of the two notices.
  clock_.Advance(499);
  bridge_->Poll();
  EXPECT_EQ(Count(), 0u);
  clock_.Advance(1);
  bridge_->Poll();
  EXPECT_EQ(Count(), 1u);
  ASSERT_EQ(notices_.size(), 2u);
  EXPECT_EQ(notices_[0].event, stelvane::kDeviceRemoveComplete);
  EXPECT_EQ(notices_[1].event, stelvane::kDeviceArrival);
  EXPECT_EQ(notices_[1].record.path, bridge_->DevicePath(0));

  // The old handle died with the removal; the box powered up into its
  // application, since its flash holds a valid signature.
  EXPECT_NE(Send(kBoxVersion), kBridgeOk);
  ASSERT_EQ(bridge_->Open(0, handle_), kBridgeOk);
  EXPECT_EQ(Send({0xD5}), kBridgeOk);
  EXPECT_EQ(Collect(), (Bytes{0x26}));
}

TEST_F(SimBridgeTest, SinkMayCallBackIntoTheBridge) {
  Start({});
  // No device count in this test can be 99, so the value shows whether the sink ran at all.
  std::uint32_t countSeen = 99;
  bridge_->SetNotifySink([&](std::uint32_t, std::vector<std::uint8_t>) {
    // This call comes from inside Poll. A bridge that held a plain mutex while notifying would
    // hang here.
    bridge_->GetNumDevices(countSeen);
  });
  bridge_->Unplug();
  bridge_->Poll();
  EXPECT_EQ(countSeen, 0u);
  bridge_->Replug(20);
  clock_.Advance(20);
  bridge_->Poll();
  EXPECT_EQ(countSeen, 1u);
}

TEST_F(SimBridgeTest, FlakyRunsRepeatThemselves) {
  const auto run = [](std::vector<bool>& answered) {
    // Each run gets a fresh clock and bridge, because the outcome may depend on nothing but the
    // configuration and the sequence of calls.
    VirtualClock clock(0, 1);
    SimBridge bridge(clock, Parsed("flaky"));
    bridge.SetTimeouts(200, 200);
    DeviceHandle h = stelvane::kNoHandle;
    ASSERT_EQ(bridge.Open(0, h), kBridgeOk);
    for (int i = 0; i < 300; ++i) {
      std::uint32_t n = 0;
      bridge.Write(h, kBoxVersion, n);
      // Wait no longer than the controller would, so late replies miss too.
      bool got = false;
      // Nothing in this loop sleeps. A lost reply ends it only because this clock, unlike the
      // fixture's, moves on as it is used. The unsigned difference stays right even if the tick
      // count wraps.
      for (std::uint32_t t0 = clock.TickCount(); clock.TickCount() - t0 < 100;) {
        std::uint32_t q = 0, s = 0;
        bridge.CheckRxQueue(h, q, s);
        if (q >= 4) {
          got = true;
          break;
        }
      }
      answered.push_back(got);
      clock.Advance(200);  // let a late reply land before draining
      Bytes sink(64);
      // With a zero time-out the read takes what is queued and returns at once. A late reply left
      // in the queue would be taken for the answer to the next request.
      bridge.SetTimeouts(0, 0);
      bridge.Read(h, sink, n);
      bridge.SetTimeouts(200, 200);
    }
  };
  std::vector<bool> first, second;
  run(first);
  run(second);
  EXPECT_EQ(first, second);
  const auto missed = std::count(first.begin(), first.end(), false);
  // Two runs without a single fault would be equal as well, so some replies must be missing. The
  // upper bound keeps the losses below one in five of the 300 exchanges.
  EXPECT_GT(missed, 0);
  EXPECT_LT(missed, 60);
}

TEST_F(SimBridgeTest, DumpsAndFlashInRoundTrip) {
  stelvane::testing::TempDir dir;
  const std::string escOut = (dir.Path() / "esc.bin").string();
  const std::string flashOut = (dir.Path() / "flash.bin").string();
  Start(Parsed("esc,esc-out=" + escOut + ",flash-out=" + flashOut));

  // The ESC takes one data record at 0x0004.
  for (std::uint8_t b : Bytes{0xD6, 0x39, 0x31}) ASSERT_EQ(Send({b}), kBridgeOk);
  // Takes the entry replies out of the queue, so that the next Collect shows the record's
  // acknowledgement alone.
  Collect();
  // Two data bytes, 12 34, for address 0004. The checksum brings the sum to zero modulo 256: 02 +
  // 04 + 12 + 34 = 4C, and 100 - 4C = B4, all in hex.
  for (std::uint8_t b : Bytes{0x3A, 0x02, 0x00, 0x04, 0x00, 0x12, 0x34, 0xB4}) {
    ASSERT_EQ(Send({b}), kBridgeOk);
  }
  EXPECT_EQ(Collect(), (Bytes{0x01}));

  std::string error;
  ASSERT_TRUE(bridge_->WriteDumps(error)) << error;
  const auto read = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  // The image starts at address 0, so the four bytes below the record appear as FF.
  EXPECT_EQ(read(escOut), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0x12, 0x34}));
  const Bytes flash = read(flashOut);
  ASSERT_EQ(flash.size(), stelvane::kFlashSize);
  // The signature fills the last two bytes of the 512-byte block 29, offsets 15358 and 15359.
  EXPECT_EQ(flash[29 * 512 + 510], 0x55);
  EXPECT_EQ(flash[29 * 512 + 511], 0xAA);

  // The dump loads back; a given signature is written over it.
  SimConfig again = Parsed("esc,signature=0000,flash-in=" + flashOut);
  auto loaded = stelvane::sim::MakeSimBridge(clock_, again, error);
  ASSERT_NE(loaded, nullptr) << error;
  EXPECT_EQ(Bytes(loaded->Box()->Bootloader().Flash().begin(),
                  loaded->Box()->Bootloader().Flash().begin() + 29 * 512 + 510),
            Bytes(flash.begin(), flash.begin() + 29 * 512 + 510));
  EXPECT_EQ(loaded->Box()->Bootloader().StoredSignature(), 0x0000);
  // With 0000 in place of a valid signature the box powers up in its bootloader instead of its
  // application.
  EXPECT_TRUE(loaded->Box()->InBootloader());

  // No file has this name, so no bridge is made and the message names the path.
  EXPECT_EQ(stelvane::sim::MakeSimBridge(clock_, Parsed("esc,flash-in=" + escOut + "x"), error),
            nullptr);
  EXPECT_NE(error.find(escOut + "x"), std::string::npos);
  SimConfig unwritable = Parsed("esc,flash-out=" + (dir.Path() / "no/such/dir/f.bin").string());
  SimBridge failing(clock_, unwritable);
  // A dump that can't be written is reported through the result and the message, which again names
  // the path.
  EXPECT_FALSE(failing.WriteDumps(error));
  EXPECT_NE(error.find("no/such/dir"), std::string::npos);
}

// Several boxes: each its own place on the bus, serial, faults (counted in
// its own writes) and dumps.
TEST_F(SimBridgeTest, EachBoxHasItsOwnPathSerialFaultsAndDumps) {
  stelvane::testing::TempDir dir;
  const std::string escOut = (dir.Path() / "esc.bin").string();
  // Box 2 gets its own fault and version, while esc-out is given once for both boxes.
  Start(Parsed("esc,boxes=2,fault=drop-reply@1,box2.fault=unplug@2,box2.box-version=040506,esc-out=" + escOut));
  ASSERT_EQ(Count(), 2u);
  ProductString s{};
  const auto text = [&](std::uint32_t index, std::uint32_t selector) {
    EXPECT_EQ(bridge_->GetProductString(index, s, selector), kBridgeOk);
    return std::string(s.data());
  };
  EXPECT_EQ(text(0, stelvane::kProductLinkName), "1-1.1");
  EXPECT_EQ(text(1, stelvane::kProductLinkName), "1-1.2");
  EXPECT_EQ(text(0, stelvane::kProductSerialNumber), "SIM1001");
  EXPECT_EQ(text(1, stelvane::kProductSerialNumber), "SIM1002");
  DeviceHandle second = stelvane::kNoHandle;
  ASSERT_EQ(bridge_->Open(1, second), kBridgeOk);

  // Box 1's first write loses its reply; box 2's does not (its own fault
  // list replaces the common one) and answers with box 2's version.
  ASSERT_EQ(Send(kBoxVersion), kBridgeOk);
  EXPECT_EQ(Collect(), Bytes{});
  ASSERT_EQ(Send(kBoxVersion, second), kBridgeOk);
  EXPECT_EQ(Collect(second), (Bytes{0xEE, 0x04, 0x05, 0x06}));
  // Box 2's second write takes it away; box 1 goes on.
  ASSERT_EQ(Send(kBoxVersion, second), kBridgeOk);
  // Faults are counted per box. With one count for the whole bridge, unplug@2 would have struck at
  // box 2's first write, which was answered above.
  EXPECT_EQ(Count(), 1u);
  EXPECT_EQ(text(0, stelvane::kProductLinkName), "1-1.1");
  ASSERT_EQ(Send(kBoxVersion), kBridgeOk);
  EXPECT_EQ(Collect(), kBoxVersionReply);
  bridge_->Poll();
  ASSERT_EQ(notices_.size(), 1u);
  EXPECT_EQ(notices_[0].record.path, "1-1.2");
  // Two writes to each box. Those to the removed box stay in the sum.
  EXPECT_EQ(bridge_->WriteCalls(), 4u);

  std::string error;
  ASSERT_TRUE(bridge_->WriteDumps(error)) << error;
  // The common path gets the box number as a suffix, so the boxes don't overwrite each other's
  // dump. The unplugged box is dumped as well, and nothing is written under the bare name.
  EXPECT_TRUE(std::filesystem::exists(escOut + ".box1"));
  EXPECT_TRUE(std::filesystem::exists(escOut + ".box2"));
  EXPECT_FALSE(std::filesystem::exists(escOut));
}

// Controllers on their own threads, each talking to its own box at once: every
// reply reaches the box's own handle whole.
TEST(SimBridgeThreads, BoxesServeSeveralThreadsAtOnce) {
#ifdef __EMSCRIPTEN__
  GTEST_SKIP() << "the WebAssembly build has no threads";
#endif
  stelvane::SystemClock clock;
  // Box n reports its number in all three version bytes, so a reply that strays to another box's
  // handle shows up as a mismatch. Zero latency keeps the run short on the real clock.
  SimBridge bridge(clock, Parsed("esc,latency=0,boxes=4,box2.box-version=020202,box3.box-version=030303,"
                                 "box4.box-version=040404,box1.box-version=010101"));
  ASSERT_EQ(bridge.SetTimeouts(1000, 1000), kBridgeOk);
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (std::uint32_t box = 0; box < 4; ++box) {
    // The box number is captured by value, because the loop changes it while the threads run.
    threads.emplace_back([&, box] {
      const auto v = static_cast<std::uint8_t>(box + 1);
      // A fresh handle for every exchange, as a controller's search after a
      // removal would take one, so that the handle table changes all along.
      for (int i = 0; i < 2000; ++i) {
        DeviceHandle h = stelvane::kNoHandle;
        std::uint32_t written = 0, got = 0, queued = 0, status = 0;
        Bytes reply(4);
        // The chain stops at the first step that fails, so an exchange adds at most one to the
        // count. Read has to deliver all four bytes within its time-out to succeed.
        if (bridge.Open(box, h) != kBridgeOk || bridge.Write(h, kBoxVersion, written) != kBridgeOk ||
            bridge.CheckRxQueue(h, queued, status) != kBridgeOk || bridge.Read(h, reply, got) != kBridgeOk ||
            reply != Bytes{0xEE, v, v, v} || bridge.Close(h) != kBridgeOk) {
          ++wrong;
        }
      }
    });
  }
  // All threads must have ended before the totals are read and before the bridge they use goes out
  // of scope.
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  // Four threads with 2000 writes each. A lower number would mean a write not made or an increment
  // lost between threads.
  EXPECT_EQ(bridge.WriteCalls(), 8000u);
}

}  // namespace
