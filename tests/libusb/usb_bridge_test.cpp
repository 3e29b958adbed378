// The native bridge's own rules over an in-memory transport: the handle
// table, the open and close requests, the receive queue and its time-outs,
// hot-plug and the permission check; each with the transport's events handled
// on the bridge's own thread and inside the bridge's calls (the browser's way).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "link/ForwardingBridge.h"
#include "link/Notification.h"
#include "link/SelectingBridge.h"
#include "link/BoxIdentity.h"
#include "link/usb/NativeUsbBridge.h"
#include "platform/libusb/AccessText.h"
#include "tests/libusb/FakeUsbTransport.h"

namespace stelvane::testing {
namespace {

using usb::UsbError;
using Control = FakeUsbTransport::Control;
using Bytes = std::vector<std::uint8_t>;

constexpr char kBoxPath[] = "1-1";

struct BridgeFixture : ::testing::TestWithParam<usb::EventMode> {
  BridgeFixture() {
    auto t = std::make_unique<FakeUsbTransport>(GetParam() == usb::EventMode::InCalls);
    fake = t.get();
    fake->Attach(FakeUsbTransport::Box(kBoxPath));
    backend = std::make_unique<usb::NativeUsbBridge>(std::move(t), usb::LinuxAccessText, GetParam());
    backend->SetNotifySink([this](std::uint32_t event, std::vector<std::uint8_t> record) {
      notes.emplace_back(event, DecodeNotifyRecord(record));
    });
  }

  IUsbBridge& Bridge() { return backend->Bridge(); }

  DeviceHandle OpenFirst() {
    std::uint32_t count = 0;
    EXPECT_EQ(Bridge().GetNumDevices(count), kBridgeOk);
    DeviceHandle h = kNoHandle;
    EXPECT_EQ(Bridge().Open(0, h), kBridgeOk);
    return h;
  }

  std::uint32_t Queued(DeviceHandle h) {
    std::uint32_t n = 0, status = 0;
    EXPECT_EQ(Bridge().CheckRxQueue(h, n, status), kBridgeOk);
    return n;
  }

  BridgeStatus Read(DeviceHandle h, std::size_t count, Bytes& got) {
    got.assign(count, 0);
    std::uint32_t n = 0;
    const BridgeStatus s = Bridge().Read(h, got, n);
    got.resize(n);
    return s;
  }

  BridgeStatus Write(DeviceHandle h, const Bytes& bytes) {
    std::uint32_t n = 0;
    return Bridge().Write(h, bytes, n);
  }

  FakeUsbTransport* fake = nullptr;
  std::unique_ptr<usb::NativeUsbBridge> backend;
  std::vector<std::pair<std::uint32_t, DecodedNotify>> notes;
};

const Control kFlush{kBoxPath, usb::kFlowRequest, usb::kFlushBuffers};
const Control kClear{kBoxPath, usb::kFlowRequest, usb::kClearToSend};
const Control kNotClear{kBoxPath, usb::kFlowRequest, usb::kNotClearToSend};

TEST_P(BridgeFixture, OpenFlushesAndClearsToSendCloseWithdrawsIt) {
  const DeviceHandle h = OpenFirst();
  EXPECT_EQ(fake->Controls(), (std::vector<Control>{kFlush, kClear}));
  EXPECT_EQ(fake->LiveLinks(), 1);

  EXPECT_EQ(Bridge().Close(h), kBridgeOk);
  EXPECT_EQ(fake->Controls(), (std::vector<Control>{kFlush, kClear, kNotClear}));
  EXPECT_EQ(fake->LiveLinks(), 0);
}

// The device search opens the box again without closing the handle it held.
TEST_P(BridgeFixture, ASecondOpenTakesTheConnectionOverAndACloseThenEndsIt) {
  const DeviceHandle a = OpenFirst();
  fake->Sends(kBoxPath, {0x01, 0x02});
  DeviceHandle b = kNoHandle;
  ASSERT_EQ(Bridge().Open(0, b), kBridgeOk);
  EXPECT_NE(a, b);
  // Taken over as it stands: no second claim, no request, no byte lost.
  EXPECT_EQ(fake->Opens(), 1);
  EXPECT_EQ(fake->Controls(), (std::vector<Control>{kFlush, kClear}));
  EXPECT_EQ(Queued(b), 2u);
  std::uint32_t n = 0, status = 0;
  EXPECT_NE(Bridge().CheckRxQueue(a, n, status), kBridgeOk);
  EXPECT_NE(Write(a, {0xD5}), kBridgeOk);

  // The close of the newer handle really closes; the reopen is a fresh open.
  EXPECT_EQ(Bridge().Close(b), kBridgeOk);
  EXPECT_EQ(fake->LiveLinks(), 0);
  const DeviceHandle c = OpenFirst();
  EXPECT_EQ(fake->Controls(), (std::vector<Control>{kFlush, kClear, kNotClear, kFlush, kClear}));
  EXPECT_EQ(Queued(c), 0u);
  EXPECT_NE(Bridge().Close(a), kBridgeOk);
  EXPECT_EQ(fake->LiveLinks(), 1);
}

// A day of plugging: every arrival runs the search, which opens the box
// without closing; the program-box poll closes and reopens; removals come
// from unplugs and from streams that fail.
TEST_P(BridgeFixture, PluggingAgainAndAgainLeavesNothingBehind) {
  for (int i = 0; i < 40; ++i) {
    SCOPED_TRACE(i);
    (void)OpenFirst();  // the search's open, never closed
    const DeviceHandle current = OpenFirst();
    if (i % 2) {
      fake->Unplug(kBoxPath);
      fake->Plug(FakeUsbTransport::Box(kBoxPath));
    } else {
      ASSERT_EQ(Bridge().Close(current), kBridgeOk);
      (void)OpenFirst();
      fake->Sends(kBoxPath, {}, usb::StreamEnd::Failed);
    }
    backend->Poll();
    const auto tables = backend->Tables();
    EXPECT_LE(tables.handles, 1u);
    EXPECT_LE(tables.connections, 1u);
    EXPECT_LE(fake->LiveLinks(), 1);
  }
  const DeviceHandle last = OpenFirst();
  EXPECT_EQ(Bridge().Close(last), kBridgeOk);
  EXPECT_EQ(backend->Tables().handles, 0u);
  EXPECT_EQ(backend->Tables().connections, 0u);
  EXPECT_EQ(fake->LiveLinks(), 0);
}

// A stream that fails while the device stays attached is not left silent:
// the front end hears of a removal and searches again, and the next open is
// fresh. An unplug is reported once, by hot-plug.
TEST_P(BridgeFixture, AStreamThatEndsIsReportedAsARemovalOnce) {
  for (const usb::StreamEnd end : {usb::StreamEnd::Failed, usb::StreamEnd::Unplugged}) {
    SCOPED_TRACE(end == usb::StreamEnd::Failed ? "reads failed" : "unplugged");
    notes.clear();
    const DeviceHandle h = OpenFirst();
    fake->Sends(kBoxPath, {}, end);
    if (end == usb::StreamEnd::Unplugged) {
      fake->Unplug(kBoxPath);
      fake->Plug(FakeUsbTransport::Box(kBoxPath));
    }
    std::uint32_t n = 0, status = 0;
    EXPECT_NE(Bridge().CheckRxQueue(h, n, status), kBridgeOk);
    backend->Poll();
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(notes[0].first, kDeviceRemoveComplete);
    EXPECT_EQ(notes[0].second.path, kBoxPath);
    EXPECT_EQ(std::count_if(notes.begin(), notes.end(),
                            [](const auto& note) { return note.first == kDeviceRemoveComplete; }),
              1);
    EXPECT_EQ(fake->LiveLinks(), 0);
    const std::size_t before = fake->Controls().size();
    const DeviceHandle fresh = OpenFirst();
    const auto controls = fake->Controls();
    ASSERT_EQ(controls.size(), before + 2);
    EXPECT_EQ(controls[before], kFlush);
    EXPECT_EQ(Bridge().Close(fresh), kBridgeOk);
  }
}

TEST_P(BridgeFixture, HandlesThatAreNotOpenFailEveryOperation) {
  const DeviceHandle closed = OpenFirst();
  ASSERT_EQ(Bridge().Close(closed), kBridgeOk);
  // The device is open again, under a new handle: the old one must not reach it.
  const DeviceHandle reopened = OpenFirst();
  EXPECT_NE(reopened, closed);
  fake->Sends(kBoxPath, {0x01});
  const std::size_t writesBefore = fake->Writes().size();

  for (const DeviceHandle h : {kNoHandle, closed, DeviceHandle{12345}}) {
    SCOPED_TRACE(h);
    Bytes got;
    std::uint32_t n = 0, status = 0;
    EXPECT_NE(Read(h, 1, got), kBridgeOk);
    EXPECT_TRUE(got.empty());
    EXPECT_NE(Write(h, {0xD5}), kBridgeOk);
    EXPECT_NE(Bridge().CheckRxQueue(h, n, status), kBridgeOk);
    EXPECT_NE(Bridge().Close(h), kBridgeOk);
  }
  EXPECT_EQ(fake->Writes().size(), writesBefore);
  EXPECT_EQ(Queued(reopened), 1u);
}

TEST_P(BridgeFixture, QueueCheckCountsReceivedBytesWithoutAskingTheDevice) {
  const DeviceHandle h = OpenFirst();
  EXPECT_EQ(Queued(h), 0u);
  fake->Sends(kBoxPath, {0xD7, 0x61});
  fake->Sends(kBoxPath, {0x01});
  const std::size_t controls = fake->Controls().size();
  EXPECT_EQ(Queued(h), 3u);
  EXPECT_EQ(Queued(h), 3u);
  EXPECT_EQ(fake->Controls().size(), controls);
  EXPECT_TRUE(fake->Writes().empty());
}

TEST_P(BridgeFixture, ReadTakesUpToTheCountInOrderAndLeavesTheRest) {
  const DeviceHandle h = OpenFirst();
  fake->Sends(kBoxPath, {1, 2, 3});
  fake->Sends(kBoxPath, {4, 5});
  Bytes got;
  EXPECT_EQ(Read(h, 4, got), kBridgeOk);
  EXPECT_EQ(got, (Bytes{1, 2, 3, 4}));
  EXPECT_EQ(Queued(h), 1u);
  EXPECT_EQ(Read(h, 1, got), kBridgeOk);
  EXPECT_EQ(got, (Bytes{5}));
}

TEST_P(BridgeFixture, AReadThatTimesOutGivesWhatArrivedWithAFailure) {
  const DeviceHandle h = OpenFirst();
  ASSERT_EQ(Bridge().SetTimeouts(30, 30), kBridgeOk);
  fake->Sends(kBoxPath, {0xAA, 0xBB});
  Bytes got;
  EXPECT_EQ(Read(h, 4, got), kBridgeReadTimedOut);
  EXPECT_EQ(got, (Bytes{0xAA, 0xBB}));
  EXPECT_EQ(Read(h, 1, got), kBridgeReadTimedOut);
  EXPECT_TRUE(got.empty());
}

TEST_P(BridgeFixture, AReadWaitsForBytesThatArriveWithinItsTimeOut) {
  const DeviceHandle h = OpenFirst();
  // Far beyond the test's time limit: a read that is not woken by the bytes
  // fails the run.
  ASSERT_EQ(Bridge().SetTimeouts(3600000, 1000), kBridgeOk);
  auto read = std::async(std::launch::async, [&] {
    Bytes got;
    const BridgeStatus s = Read(h, 3, got);
    return std::make_pair(s, got);
  });
  fake->Sends(kBoxPath, {7});
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  fake->Sends(kBoxPath, {8, 9});
  const auto [status, got] = read.get();
  EXPECT_EQ(status, kBridgeOk);
  EXPECT_EQ(got, (Bytes{7, 8, 9}));
}

// 0 is no limit for both: a read waits for its bytes, a write is handed to
// libusb with 0, which is libusb's own "no limit".
TEST_P(BridgeFixture, ATimeOutOfZeroMeansNoLimitForReadsAndWrites) {
  const DeviceHandle h = OpenFirst();
  ASSERT_EQ(Bridge().SetTimeouts(0, 0), kBridgeOk);
  auto read = std::async(std::launch::async, [&] {
    Bytes got;
    const BridgeStatus s = Read(h, 2, got);
    return std::make_pair(s, got);
  });
  // Later than a read that returned at once would wait; the read must still
  // be waiting for these.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  fake->Sends(kBoxPath, {0xEE, 0x01});
  const auto [status, got] = read.get();
  EXPECT_EQ(status, kBridgeOk);
  EXPECT_EQ(got, (Bytes{0xEE, 0x01}));

  EXPECT_EQ(Write(h, {0xD5}), kBridgeOk);
  ASSERT_EQ(fake->Writes().size(), 1u);
  EXPECT_EQ(fake->Writes()[0].timeoutMs, 0u);
}

TEST_P(BridgeFixture, WritesGoOutWithTheWriteTimeOutAndReportFailures) {
  const DeviceHandle h = OpenFirst();
  ASSERT_EQ(Bridge().SetTimeouts(100, 250), kBridgeOk);
  EXPECT_EQ(Write(h, {0xFF, 0x15}), kBridgeOk);
  ASSERT_EQ(fake->Writes().size(), 1u);
  EXPECT_EQ(fake->Writes()[0].bytes, (Bytes{0xFF, 0x15}));
  EXPECT_EQ(fake->Writes()[0].timeoutMs, 250u);

  const struct {
    UsbError error;
    std::uint32_t written;
    BridgeStatus expected;
  } cases[] = {
      {UsbError::Timeout, 0, kBridgeWriteTimedOut},
      {UsbError::Other, 0, kBridgeWriteError},
      {UsbError::None, 1, kBridgeWriteError},  // short: only part went out
  };
  for (const auto& c : cases) {
    fake->FailNextWrite(c.error, c.written);
    EXPECT_EQ(Write(h, {1, 2}), c.expected);
  }
  EXPECT_EQ(Write(h, {3}), kBridgeOk);
}

TEST_P(BridgeFixture, RemovalMakesHandlesStaleAtOnceAndPollDeliversIt) {
  const DeviceHandle h = OpenFirst();
  fake->Sends(kBoxPath, {0x01});
  fake->Unplug(kBoxPath);

  // Before any Poll: every operation on the handle fails.
  Bytes got;
  std::uint32_t n = 0, status = 0;
  EXPECT_NE(Bridge().CheckRxQueue(h, n, status), kBridgeOk);
  EXPECT_NE(Read(h, 1, got), kBridgeOk);
  EXPECT_NE(Write(h, {0xD5}), kBridgeOk);
  EXPECT_TRUE(notes.empty());  // never on the event thread

  backend->Poll();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].first, kDeviceRemoveComplete);
  EXPECT_TRUE(notes[0].second.valid);
  EXPECT_EQ(notes[0].second.deviceType, kDeviceTypeInterface);
  EXPECT_EQ(notes[0].second.classId, kBridgeInterfaceGuid);
  EXPECT_EQ(notes[0].second.path, kBoxPath);
  // Freed on this thread, without a request to a device that is not there.
  EXPECT_EQ(fake->LiveLinks(), 0);
  EXPECT_EQ(fake->Controls().back(), kClear);

  fake->Plug(FakeUsbTransport::Box(kBoxPath));
  backend->Poll();
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[1].first, kDeviceArrival);
  EXPECT_EQ(notes[1].second.path, kBoxPath);

  // The box is back and opens anew; the old handle stays dead.
  const DeviceHandle fresh = OpenFirst();
  fake->Sends(kBoxPath, {0x02});
  EXPECT_EQ(Queued(fresh), 1u);
  EXPECT_NE(Bridge().CheckRxQueue(h, n, status), kBridgeOk);
  EXPECT_NE(Bridge().Close(h), kBridgeOk);
  EXPECT_EQ(Queued(fresh), 1u);
}

TEST_P(BridgeFixture, AReadUnderWayEndsWhenTheDeviceGoes) {
  for (const bool streamEnds : {false, true}) {
    SCOPED_TRACE(streamEnds ? "the stream fails" : "the device is removed");
    if (streamEnds) fake->Plug(FakeUsbTransport::Box(kBoxPath));
    const DeviceHandle h = OpenFirst();
    // Far beyond the test's own time limit: a read that is not woken fails
    // the run instead of passing late.
    ASSERT_EQ(Bridge().SetTimeouts(3600000, 1000), kBridgeOk);
    auto read = std::async(std::launch::async, [&] {
      Bytes got;
      const BridgeStatus s = Read(h, 4, got);
      return std::make_pair(s, got);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    fake->Sends(kBoxPath, {0x11});
    if (streamEnds) {
      fake->Sends(kBoxPath, {}, usb::StreamEnd::Failed);
    } else {
      fake->Unplug(kBoxPath);
    }
    const auto [status, got] = read.get();
    EXPECT_NE(status, kBridgeOk);
    // What came before the end, when the read was already waiting for it.
    EXPECT_TRUE(got.empty() || got == Bytes{0x11});
    if (!streamEnds) backend->Poll();
  }
}

TEST_P(BridgeFixture, DevicesListWithTheirIdentifiersAndStrings) {
  fake->Attach(FakeUsbTransport::Box("1-2", 0xEA60));
  std::uint32_t count = 0;
  ASSERT_EQ(Bridge().GetNumDevices(count), kBridgeOk);
  ASSERT_EQ(count, 2u);
  const struct {
    std::uint32_t index, selector;
    const char* text;
  } cases[] = {
      {0, kProductVid, "10C4"},          {0, kProductPid, "EA61"},
      {1, kProductPid, "EA60"},          {0, kProductSerialNumber, "SN-1-1"},
      {0, kProductDescription, "Bridge 1-1"}, {1, kProductLinkName, "1-2"},
  };
  for (const auto& c : cases) {
    ProductString s{};
    EXPECT_EQ(Bridge().GetProductString(c.index, s, c.selector), kBridgeOk);
    EXPECT_STREQ(s.data(), c.text) << c.index << "/" << c.selector;
  }
  ProductString s{};
  EXPECT_NE(Bridge().GetProductString(0, s, 5), kBridgeOk);
  EXPECT_NE(Bridge().GetProductString(2, s, kProductVid), kBridgeOk);
  fake->At("1-1").stringsError = UsbError::Access;
  EXPECT_NE(Bridge().GetProductString(0, s, kProductSerialNumber), kBridgeOk);
  DeviceHandle h = kNoHandle;
  EXPECT_NE(Bridge().Open(2, h), kBridgeOk);
}

TEST_P(BridgeFixture, AnotherDeviceOfTheVendorIsListedButNeverOpenedOrAsked) {
  fake->Attach(FakeUsbTransport::Box("1-2", 0xEA60));
  std::uint32_t count = 0;
  ASSERT_EQ(Bridge().GetNumDevices(count), kBridgeOk);
  ASSERT_EQ(count, 2u);
  ProductString s{};
  EXPECT_EQ(Bridge().GetProductString(1, s, kProductLinkName), kBridgeOk);
  EXPECT_STREQ(s.data(), "1-2");
  EXPECT_NE(Bridge().GetProductString(1, s, kProductDescription), kBridgeOk);
  EXPECT_NE(Bridge().GetProductString(1, s, kProductSerialNumber), kBridgeOk);
  DeviceHandle h = kNoHandle;
  EXPECT_NE(Bridge().Open(1, h), kBridgeOk);
  EXPECT_EQ(h, kNoHandle);
  EXPECT_EQ(backend->AccessProblem(), "");
  EXPECT_EQ(fake->Opens(), 1);  // the box's own check only
  EXPECT_TRUE(fake->Controls().empty());
}

TEST_P(BridgeFixture, AFailedOpenGivesNoHandleAndKeepsNothingClaimed) {
  fake->At(kBoxPath).openError = UsbError::Busy;
  std::uint32_t count = 0;
  ASSERT_EQ(Bridge().GetNumDevices(count), kBridgeOk);
  DeviceHandle h = kNoHandle;
  EXPECT_NE(Bridge().Open(0, h), kBridgeOk);
  EXPECT_EQ(h, kNoHandle);

  fake->At(kBoxPath).openError = UsbError::None;
  for (const std::uint16_t failing : {usb::kFlushBuffers, usb::kClearToSend}) {
    fake->FailControl(failing);
    EXPECT_NE(Bridge().Open(0, h), kBridgeOk);
    EXPECT_EQ(h, kNoHandle);
    EXPECT_EQ(fake->LiveLinks(), 0);
  }
  fake->FailControl(0);
  EXPECT_EQ(Bridge().Open(0, h), kBridgeOk);
}

TEST_P(BridgeFixture, AccessProblemNamesTheRuleForARefusedBoxAndSaysWhenItIsInUse) {
  EXPECT_EQ(backend->AccessProblem(), "");

  fake->Attach(FakeUsbTransport::Box("1-2", 0xEA60));
  fake->At("1-2").openError = UsbError::Access;  // not a box: not our concern
  fake->At(kBoxPath).openError = UsbError::Busy;
  EXPECT_EQ(backend->AccessProblem(), usb::InUseText(kBoxPath));

  fake->At(kBoxPath).openError = UsbError::Access;
  const std::string text = backend->AccessProblem();
  EXPECT_NE(text.find("permission"), std::string::npos) << text;
  EXPECT_NE(text.find(kBoxPath), std::string::npos) << text;
  EXPECT_NE(text.find("udevadm"), std::string::npos) << text;
  // The rule the message installs is the one the package ships.
  std::ifstream file(std::string(STELVANE_PACKAGING) + "/" + std::string(kUdevRuleFile));
  ASSERT_TRUE(file) << "the rule file is missing from packaging/";
  std::string line, rule;
  while (std::getline(file, line)) {
    if (!line.empty() && line[0] != '#') rule = line;
  }
  EXPECT_EQ(rule, kUdevRule);
  EXPECT_NE(text.find("echo '" + rule + "' | sudo tee /etc/udev/rules.d/60-stelvane-box.rules"),
            std::string::npos) << text;

  // Held open by this process already: it can be opened, and is not tried.
  fake->At(kBoxPath).openError = UsbError::None;
  const DeviceHandle h = OpenFirst();
  fake->At(kBoxPath).openError = UsbError::Access;
  const int opens = fake->Opens();
  EXPECT_EQ(backend->AccessProblem(), "");
  EXPECT_EQ(fake->Opens(), opens);
  EXPECT_EQ(Bridge().Close(h), kBridgeOk);
}

// Without a thread of its own the bridge hands the transport its events only
// inside its calls, on the caller's thread: a read waits there for the rest
// of its bytes up to its time-out, everything else takes only what is ready.
class InCallsBridge : public BridgeFixture {};

TEST_P(InCallsBridge, EventsAreHandledOnlyInsideTheCallsOnTheCallersThread) {
  const DeviceHandle h = OpenFirst();
  fake->Sends(kBoxPath, {1, 2});
  fake->Unplug("9-9");  // someone else's device: its removal is still reported
  EXPECT_EQ(fake->Undelivered(), 2u);
  EXPECT_EQ(Queued(h), 2u);
  EXPECT_EQ(fake->Undelivered(), 0u);
  auto calls = fake->EventCalls();
  ASSERT_FALSE(calls.empty());
  for (const auto& c : calls) EXPECT_EQ(c.maxWaitMs, 0u);

  ASSERT_EQ(Bridge().SetTimeouts(40, 40), kBridgeOk);
  Bytes got;
  EXPECT_EQ(Read(h, 3, got), kBridgeReadTimedOut);
  EXPECT_EQ(got, (Bytes{1, 2}));
  calls = fake->EventCalls();
  int waits = 0;
  for (const auto& c : calls) {
    EXPECT_EQ(c.thread, std::this_thread::get_id());
    EXPECT_LE(c.maxWaitMs, 40u);
    if (c.maxWaitMs > 0) ++waits;
  }
  // The read slept in the transport for its time-out, not in a busy loop.
  EXPECT_GE(waits, 1);
  EXPECT_LE(waits, 3);

  EXPECT_TRUE(notes.empty());
  backend->Poll();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].first, kDeviceRemoveComplete);
  EXPECT_EQ(fake->EventCalls().back().maxWaitMs, 0u);
}

// Runs `step` after each path the selecting bridge asks of the shared bridge
// while armed: what another thread may do in that moment, done for certain.
class PathQueryPause final : public ForwardingBridge {
 public:
  PathQueryPause(IUsbBridge& inner, std::function<void()> step)
      : ForwardingBridge(inner), step_(std::move(step)) {}
  BridgeStatus GetProductString(std::uint32_t index, ProductString& out, std::uint32_t selector) override {
    const BridgeStatus s = ForwardingBridge::GetProductString(index, out, selector);
    if (armed && selector == kProductLinkName) step_();
    return s;
  }
  bool armed = false;

 private:
  std::function<void()> step_;
};

// Box 1-3's thread opens its own box again and again while box 1-2 comes and
// goes at a lower port, which renumbers 1-3, and the list is counted again
// by another thread (a bench's loop, another box's search) all the while,
// and once more in the pause inside each open. Only 1-3 is ever opened.
TEST(SharedBridge, ABoxThreadOpensOnlyItsOwnBoxWhileAnotherComesAndGoes) {
  auto t = std::make_unique<FakeUsbTransport>();
  FakeUsbTransport& fake = *t;
  fake.Attach(FakeUsbTransport::Box("1-3"));
  usb::NativeUsbBridge backend(std::move(t), usb::LinuxAccessText);
  IUsbBridge& shared = backend.Bridge();

  std::mutex toggling;
  bool otherThere = false;
  const auto comeOrGo = [&] {
    {
      std::lock_guard hold(toggling);
      if (otherThere) {
        fake.Unplug("1-2");
      } else {
        fake.Plug(FakeUsbTransport::Box("1-2"));
      }
      otherThere = !otherThere;
    }
    std::uint32_t n = 0;
    shared.GetNumDevices(n);
  };
  PathQueryPause paused(shared, comeOrGo);
  SelectingBridge own(paused, "1-3");

  std::atomic<bool> stop{false};
  std::thread other([&] {
    while (!stop) {
      comeOrGo();
      backend.Poll();
    }
  });
  int opened = 0;
  for (int i = 0; i < 2000; ++i) {
    std::uint32_t count = 0;
    ASSERT_EQ(own.GetNumDevices(count), kBridgeOk);
    if (count == 0) continue;
    DeviceHandle h = kNoHandle;
    paused.armed = true;
    if (own.Open(0, h) == kBridgeOk) ++opened;
    paused.armed = false;
  }
  stop = true;
  other.join();

  // Box 1-2 would have had its flow-control requests had it been opened.
  const auto controls = fake.Controls();
  EXPECT_EQ(std::count_if(controls.begin(), controls.end(), [](const Control& c) { return c.path == "1-2"; }), 0)
      << "box 1-3's thread opened box 1-2";
  EXPECT_GT(opened, 100);
}

// Box 1-2's open takes as long as the test likes; meanwhile box 1-1, open
// already, writes, is counted and asked, and reads its reply, each at once.
TEST(SharedBridge, AnOpenThatTakesLongHoldsUpNoOtherBox) {
  auto t = std::make_unique<FakeUsbTransport>();
  FakeUsbTransport& fake = *t;
  fake.Attach(FakeUsbTransport::Box("1-1"));
  fake.Attach(FakeUsbTransport::Box("1-2"));
  std::promise<void> opening, release;
  std::shared_future<void> released = release.get_future().share();
  fake.whileOpening = [&](const std::string& path) {
    if (path != "1-2") return;
    opening.set_value();
    released.wait();
  };
  usb::NativeUsbBridge backend(std::move(t), usb::LinuxAccessText);
  IUsbBridge& bridge = backend.Bridge();
  ASSERT_EQ(bridge.SetTimeouts(5000, 5000), kBridgeOk);
  DeviceHandle first = kNoHandle;
  ASSERT_EQ(bridge.OpenPath("1-1", first), kBridgeOk);

  auto slowOpen = std::async(std::launch::async, [&] {
    DeviceHandle h = kNoHandle;
    return bridge.OpenPath("1-2", h);
  });
  opening.get_future().wait();
  auto calls = std::async(std::launch::async, [&] {
    std::uint32_t n = 0, status = 0;
    const Bytes ask{0xD5};
    Bytes reply(1);
    ProductString path{};
    return bridge.Write(first, ask, n) == kBridgeOk && bridge.GetNumDevices(n) == kBridgeOk && n == 2 &&
           bridge.GetProductString(1, path, kProductLinkName) == kBridgeOk &&
           bridge.CheckRxQueue(first, n, status) == kBridgeOk && bridge.Read(first, reply, n) == kBridgeOk &&
           reply == Bytes{0x01};
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  fake.Sends("1-1", {0x01});
  const bool doneWhileOpening = calls.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  release.set_value();
  EXPECT_TRUE(doneWhileOpening) << "box 1-1's calls waited for box 1-2's open";
  EXPECT_TRUE(calls.get());
  EXPECT_EQ(slowOpen.get(), kBridgeOk);
}

std::string ModeName(const ::testing::TestParamInfo<usb::EventMode>& info) {
  return info.param == usb::EventMode::OwnThread ? "OwnThread" : "InCalls";
}
INSTANTIATE_TEST_SUITE_P(, BridgeFixture,
                         ::testing::Values(usb::EventMode::OwnThread, usb::EventMode::InCalls), ModeName);
INSTANTIATE_TEST_SUITE_P(, InCallsBridge, ::testing::Values(usb::EventMode::InCalls), ModeName);

}  // namespace
}  // namespace stelvane::testing
