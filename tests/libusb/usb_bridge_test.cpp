// The native bridge's own rules over an in-memory transport: the handle
// table, the open and close requests, the receive queue and its time-outs,
// hot-plug and the permission check.
#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <thread>

#include "link/Notification.h"
#include "platform/libusb/NativeUsbBridge.h"
#include "tests/libusb/FakeUsbTransport.h"

namespace stelvane::testing {
namespace {

using usb::UsbError;
using Control = FakeUsbTransport::Control;
using Bytes = std::vector<std::uint8_t>;

constexpr char kBoxPath[] = "1-1";

struct BridgeFixture : ::testing::Test {
  BridgeFixture() {
    auto t = std::make_unique<FakeUsbTransport>();
    fake = t.get();
    fake->Attach(FakeUsbTransport::Box(kBoxPath));
    backend = std::make_unique<usb::NativeUsbBridge>(std::move(t));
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

TEST_F(BridgeFixture, OpenFlushesAndClearsToSendCloseWithdrawsIt) {
  const DeviceHandle h = OpenFirst();
  EXPECT_EQ(fake->Controls(), (std::vector<Control>{kFlush, kClear}));
  EXPECT_EQ(fake->LiveLinks(), 1);

  EXPECT_EQ(Bridge().Close(h), kBridgeOk);
  EXPECT_EQ(fake->Controls(), (std::vector<Control>{kFlush, kClear, kNotClear}));
  EXPECT_EQ(fake->LiveLinks(), 0);
}

TEST_F(BridgeFixture, ASecondOpenSharesTheConnectionUntilTheLastClose) {
  const DeviceHandle a = OpenFirst();
  DeviceHandle b = kNoHandle;
  ASSERT_EQ(Bridge().Open(0, b), kBridgeOk);
  EXPECT_NE(a, b);
  EXPECT_EQ(fake->Opens(), 1);
  EXPECT_EQ(fake->Controls().size(), 2u);

  // One queue behind both handles.
  fake->Sends(kBoxPath, {0x01, 0x02});
  EXPECT_EQ(Queued(a), 2u);
  EXPECT_EQ(Queued(b), 2u);

  EXPECT_EQ(Bridge().Close(a), kBridgeOk);
  EXPECT_EQ(fake->Controls().size(), 2u);
  EXPECT_EQ(Write(b, {0xD5}), kBridgeOk);
  EXPECT_EQ(Bridge().Close(b), kBridgeOk);
  EXPECT_EQ(fake->Controls().back(), kNotClear);
  EXPECT_EQ(fake->LiveLinks(), 0);
}

TEST_F(BridgeFixture, HandlesThatAreNotOpenFailEveryOperation) {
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

TEST_F(BridgeFixture, QueueCheckCountsReceivedBytesWithoutAskingTheDevice) {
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

TEST_F(BridgeFixture, ReadTakesUpToTheCountInOrderAndLeavesTheRest) {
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

TEST_F(BridgeFixture, AReadThatTimesOutGivesWhatArrivedWithAFailure) {
  const DeviceHandle h = OpenFirst();
  ASSERT_EQ(Bridge().SetTimeouts(30, 30), kBridgeOk);
  fake->Sends(kBoxPath, {0xAA, 0xBB});
  Bytes got;
  EXPECT_EQ(Read(h, 4, got), kBridgeReadTimedOut);
  EXPECT_EQ(got, (Bytes{0xAA, 0xBB}));
  EXPECT_EQ(Read(h, 1, got), kBridgeReadTimedOut);
  EXPECT_TRUE(got.empty());
}

TEST_F(BridgeFixture, AReadWaitsForBytesThatArriveWithinItsTimeOut) {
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

TEST_F(BridgeFixture, WritesGoOutWithTheWriteTimeOutAndReportFailures) {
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

TEST_F(BridgeFixture, RemovalMakesHandlesStaleAtOnceAndPollDeliversIt) {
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

TEST_F(BridgeFixture, AReadUnderWayEndsWhenTheDeviceGoes) {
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
      fake->Sends(kBoxPath, {}, true);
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

TEST_F(BridgeFixture, DevicesListWithTheirIdentifiersAndStrings) {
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

TEST_F(BridgeFixture, AFailedOpenGivesNoHandleAndKeepsNothingClaimed) {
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

TEST_F(BridgeFixture, AccessProblemNamesTheRuleOnlyForARefusedBox) {
  EXPECT_EQ(backend->AccessProblem(), "");

  fake->Attach(FakeUsbTransport::Box("1-2", 0xEA60));
  fake->At("1-2").openError = UsbError::Access;  // not a box: not our concern
  fake->At(kBoxPath).openError = UsbError::Busy;
  EXPECT_EQ(backend->AccessProblem(), "");

  fake->At(kBoxPath).openError = UsbError::Access;
  const std::string text = backend->AccessProblem();
  EXPECT_NE(text.find("permission"), std::string::npos) << text;
  EXPECT_NE(text.find(kBoxPath), std::string::npos) << text;
  EXPECT_NE(text.find("udevadm"), std::string::npos) << text;
  // The rule the message installs is the one the package ships.
  std::ifstream file(std::string(STELVANE_PACKAGING) + "/" + usb::kUdevRuleFile);
  ASSERT_TRUE(file) << "the rule file is missing from packaging/";
  std::string line, rule;
  while (std::getline(file, line)) {
    if (!line.empty() && line[0] != '#') rule = line;
  }
  EXPECT_EQ(rule, usb::kUdevRule);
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

}  // namespace
}  // namespace stelvane::testing
