// The whole program through the real libusb, against boxes that umockdev
// emulates: the device list and its filter, the exact flow-control requests,
// a detection and an update run by the controller, hot-plug and an unplug in
// the middle of a read. Run under umockdev-wrapper; without it every test
// here reports itself skipped.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>

#include "port/Controls.h"
#include "app/VXDlg.h"
#include "link/Notification.h"
#include "platform/factory/NativeBridge.h"
#include "platform/headless/HeadlessWindow.h"
#include "platform/libusb/AccessText.h"
#include "platform/libusb/LibusbTransport.h"
#include "link/usb/NativeUsbBridge.h"
#include "tests/libusb/EmulatedUsbTest.h"
#include "tests/support/HeadlessController.h"
#include "tests/support/TempDir.h"

namespace stelvane::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;
const std::vector<std::string> kOpenRequests{"40/02/0001/0000", "40/02/0002/0000"};
constexpr char kCloseRequest[] = "40/02/0004/0000";

struct Emulated : EmulatedUsbTest {
  // The bridge the factory gives a front end without --simulate.
  void StartBridge() {
    std::string error;
    backend = MakeNativeBridge(clock, error);
    ASSERT_TRUE(backend) << error;
    backend->SetNotifySink([this](std::uint32_t event, std::vector<std::uint8_t> record) {
      notes.emplace_back(event, DecodeNotifyRecord(record).path);
    });
  }
  IUsbBridge& Bridge() { return backend->Bridge(); }

  DeviceHandle OpenIndex(std::uint32_t index) {
    std::uint32_t count = 0;
    EXPECT_EQ(Bridge().GetNumDevices(count), kBridgeOk);
    DeviceHandle h = kNoHandle;
    EXPECT_EQ(Bridge().Open(index, h), kBridgeOk);
    return h;
  }

  // Polls as a front end's event loop does, until `n` notifications came.
  bool PollFor(std::size_t n) {
    for (int i = 0; i < 200 && notes.size() < n; ++i) {
      backend->Poll();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return notes.size() >= n;
  }

  SystemClock clock;
  std::unique_ptr<IBridgeBackend> backend;
  std::vector<std::pair<std::uint32_t, std::string>> notes;
};

TEST_F(Emulated, ListsVendorBridgeDevicesOnlyByBusAndPort) {
  EmulatedDeviceInfo other = EmulatedBox("1-3", 2);
  other.product = 0xEA60;
  other.description = "Other bridge";
  other.box = false;
  EmulatedDeviceInfo foreign = EmulatedBox("1-2", 3);
  foreign.vendor = 0x1234;
  foreign.box = false;
  EmulatedDeviceInfo notVendorClass = EmulatedBox("1-4", 4);
  notVendorClass.interfaceClass = 0x0A;
  notVendorClass.box = false;
  for (const EmulatedDeviceInfo& s : {other, foreign, notVendorClass}) usb.Add(s);
  usb.Add(EmulatedBox("1-1", 5));
  StartBridge();

  std::uint32_t count = 0;
  ASSERT_EQ(Bridge().GetNumDevices(count), kBridgeOk);
  ASSERT_EQ(count, 2u);
  const struct {
    std::uint32_t index, selector;
    const char* text;
  } cases[] = {
      {0, kProductVid, "10C4"},         {0, kProductPid, "EA61"},          {0, kProductLinkName, "1-1"},
      {0, kProductSerialNumber, "0001"}, {0, kProductDescription, "Program box"},
      {1, kProductPid, "EA60"},         {1, kProductLinkName, "1-3"},
  };
  for (const auto& c : cases) {
    ProductString s{};
    EXPECT_EQ(Bridge().GetProductString(c.index, s, c.selector), kBridgeOk);
    EXPECT_STREQ(s.data(), c.text) << "device " << c.index << ", selector " << c.selector;
  }
  EXPECT_EQ(backend->AccessProblem(), "");

  // The other device of the vendor (a USB-serial adapter another program may
  // be using) is listed, but never opened: not for its strings, not to try.
  ProductString s{};
  EXPECT_NE(Bridge().GetProductString(1, s, kProductDescription), kBridgeOk);
  DeviceHandle h = kNoHandle;
  EXPECT_NE(Bridge().Open(1, h), kBridgeOk);
  EXPECT_EQ(usb.Requests("1-3"), 0);
  EXPECT_GT(usb.Requests("1-1"), 0);
}

// The command line's listing, as a user runs it: the program in a process of
// its own, reaching the same emulated devices.
TEST_F(Emulated, TheDeviceListingTouchesOnlyTheBoxAndPrintsNoControlCharacters) {
  EmulatedDeviceInfo box = EmulatedBox("1-1", 2);
  box.description = "Box\x1b[2J\rdevice 9: forged\x7f";
  EmulatedDeviceInfo adapter = EmulatedBox("1-2", 3);
  adapter.product = 0xEA60;
  adapter.box = false;
  usb.Add(box);
  usb.Add(adapter);
  const auto run = [](const std::string& arguments) {
    FILE* program = popen((STELVANE_CLI " devices " + arguments + " 2>&1").c_str(), "r");
    std::string out;
    char chunk[256];
    while (program) {
      const std::size_t n = fread(chunk, 1, sizeof chunk, program);
      if (n == 0) break;
      out.append(chunk, n);
    }
    EXPECT_TRUE(program && pclose(program) == 0) << out;
    return out;
  };
  EXPECT_EQ(run(""),
            "device 0: vid 10C4 pid EA61, \"Box\\x1B[2J\\x0Ddevice 9: forged\\x7F\", path 1-1, serial 0001, --device 1-1, "
            "can be opened\n"
            "device 1: vid 10C4 pid EA60, path 1-2, not a program box\n");
  // The call trace shows the text too, escaped the same way.
  const std::string traced = run("--trace");
  EXPECT_EQ(std::count_if(traced.begin(), traced.end(),
                          [](char c) { return (static_cast<unsigned char>(c) < 0x20 && c != '\n') || c == 0x7F; }),
            0);
  EXPECT_NE(traced.find("\"Box\\x1B[2J\\x0Ddevice 9: forged\\x7F\""), std::string::npos) << traced;
  EXPECT_EQ(usb.Requests("1-2"), 0);
}

// A box whose kernel serial driver is bound is taken from the driver only
// while no program has the driver's port open.
TEST_F(Emulated, ABoxIsTakenFromItsKernelDriverOnlyWhenNoProgramUsesThePort) {
  const struct {
    const char* name;
    const char* driver;
    bool portOpen;
  } cases[] = {{"1-1", "", false}, {"1-2", "cp210x", false}, {"1-3", "cp210x", true}};
  int devnum = 2;
  for (const auto& c : cases) {
    EmulatedDeviceInfo info = EmulatedBox(c.name, devnum);
    info.kernelDriver = c.driver;
    if (*c.driver) info.driverNode = "ttyUSB" + std::to_string(devnum);
    ++devnum;
    usb.Add(info);
  }
  // Another program has the third box's port open.
  const int port = open("/dev/ttyUSB4", O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(port, 0) << "the emulated port node is missing";
  StartBridge();
  std::uint32_t count = 0;
  ASSERT_EQ(Bridge().GetNumDevices(count), kBridgeOk);
  ASSERT_EQ(count, 3u);
  for (std::uint32_t i = 0; i < count; ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.name);
    DeviceHandle h = kNoHandle;
    const BridgeStatus s = Bridge().Open(i, h);
    if (c.portOpen) {
      EXPECT_NE(s, kBridgeOk);
      EXPECT_TRUE(usb.Controls(c.name).empty());
    } else {
      EXPECT_EQ(s, kBridgeOk);
      EXPECT_EQ(usb.Controls(c.name), kOpenRequests);
    }
    // libusb claims with the kernel's detach-and-claim request whether a
    // driver is bound or not: never sent means never taken.
    EXPECT_EQ(usb.Requests(c.name, USBDEVFS_DISCONNECT_CLAIM), c.portOpen ? 0 : 1);
  }
  EXPECT_EQ(backend->AccessProblem(), usb::InUseText("1-3"));
  EXPECT_EQ(usb.Requests("1-3", USBDEVFS_DISCONNECT_CLAIM), 0);
  close(port);
}

// The device search opens the box again without closing; the poll then
// closes and reopens it, which must be a fresh open.
TEST_F(Emulated, ASecondOpenTakesTheConnectionOverAndAReopenAfterACloseFlushes) {
  usb.Add(EmulatedBox("1-1", 2));
  StartBridge();
  const DeviceHandle a = OpenIndex(0);
  const DeviceHandle b = OpenIndex(0);
  EXPECT_EQ(usb.Controls("1-1"), kOpenRequests);

  // Bytes reach the device on its bulk OUT endpoint and the reply comes back
  // into the receive queue: the box's application answers D9 with EE and its
  // version.
  std::uint32_t n = 0;
  ASSERT_EQ(Bridge().SetTimeouts(2000, 2000), kBridgeOk);
  ASSERT_EQ(Bridge().Write(b, Bytes{0xD9}, n), kBridgeOk);
  Bytes reply(4);
  EXPECT_EQ(Bridge().Read(b, reply, n), kBridgeOk);
  EXPECT_EQ(reply, (Bytes{0xEE, 0x01, 0x02, 0x03}));
  EXPECT_NE(Bridge().Write(a, Bytes{0xD9}, n), kBridgeOk);

  EXPECT_EQ(Bridge().Close(b), kBridgeOk);
  auto expected = kOpenRequests;
  expected.push_back(kCloseRequest);
  EXPECT_EQ(usb.Controls("1-1"), expected);
  const DeviceHandle c = OpenIndex(0);
  expected.insert(expected.end(), kOpenRequests.begin(), kOpenRequests.end());
  EXPECT_EQ(usb.Controls("1-1"), expected);
  EXPECT_EQ(Bridge().Close(c), kBridgeOk);
}

// A halted IN endpoint: the halt is cleared and the stream goes on; when the
// endpoint halts again at once, the box is reported removed, so that the
// front end searches for it again.
TEST_F(Emulated, AHaltedEndpointIsClearedOrTheBoxReportedRemoved) {
  for (const bool lasting : {false, true}) {
    SCOPED_TRACE(lasting ? "lasting" : "cleared");
    const std::string name = lasting ? "1-2" : "1-1";
    usb.Add(EmulatedBox(name, lasting ? 3 : 2));
    if (!backend) StartBridge();
    notes.clear();
    std::uint32_t count = 0;
    ASSERT_EQ(Bridge().GetNumDevices(count), kBridgeOk);
    DeviceHandle h = kNoHandle;
    ASSERT_EQ(Bridge().Open(count - 1, h), kBridgeOk);
    ASSERT_EQ(Bridge().SetTimeouts(5000, 2000), kBridgeOk);
    usb.StallIn(name, lasting);
    std::uint32_t n = 0;
    if (!lasting) {
      ASSERT_EQ(Bridge().Write(h, Bytes{0xD9}, n), kBridgeOk);
      Bytes reply(4);
      EXPECT_EQ(Bridge().Read(h, reply, n), kBridgeOk);
      EXPECT_EQ(reply, (Bytes{0xEE, 0x01, 0x02, 0x03}));
      EXPECT_GE(usb.Requests(name, USBDEVFS_CLEAR_HALT), 1);
      backend->Poll();
      EXPECT_TRUE(notes.empty());
      EXPECT_EQ(Bridge().Close(h), kBridgeOk);
    } else {
      // After the arrival of this second box.
      ASSERT_TRUE(PollFor(2));
      EXPECT_EQ(notes[1], std::make_pair(kDeviceRemoveComplete, name));
      EXPECT_GE(usb.Requests(name, USBDEVFS_CLEAR_HALT), 1);
      EXPECT_NE(Bridge().Write(h, Bytes{0xD9}, n), kBridgeOk);
    }
  }
}

// Reads that a stop cancels but that do not come back: the link they point at
// stays, its interface claimed, and their late return touches nothing freed.
TEST_F(Emulated, CancelledReadsThatDoNotComeBackKeepTheirLink) {
  usb.Add(EmulatedBox("1-1", 2));
  StartBridge();
  const DeviceHandle h = OpenIndex(0);
  usb.HoldCancelledReads("1-1");
  EXPECT_EQ(Bridge().Close(h), kBridgeOk);  // waits for the reads, then gives up on them
  EXPECT_EQ(usb.Requests("1-1", USBDEVFS_RELEASEINTERFACE), 0);
  usb.ReleaseCancelledReads("1-1");
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  backend->Poll();
  EXPECT_TRUE(notes.empty());
  std::uint32_t count = 0;
  EXPECT_EQ(Bridge().GetNumDevices(count), kBridgeOk);
  EXPECT_EQ(count, 1u);
}

TEST_F(Emulated, TheControllerFindsTheEscAndUpdatesIt) {
  usb.Add(EmulatedBox("1-1", 2));
  StartBridge();
  HeadlessController c(backend->Bridge(), clock);
  c.Follow(*backend);
  c.Start(IDC_ESC);
  ASSERT_TRUE(c.window.RunUntil([&] { return c.dlg.Target() == TARGET_ESC; }, 20000)) << c.Messages();
  EXPECT_EQ(c.dlg.EscVersionText(), "C4610100");

  ASSERT_TRUE(c.Select(STELVANE_SAMPLES "/C4610100.vx"));
  EXPECT_EQ(c.dlg.LastOutcome(), UpdateOutcome::Succeeded) << c.Messages();
  EXPECT_EQ(c.Messages(), "");
  usb.WithSim("1-1", [](sim::SimBridge& sim) { EXPECT_GT(sim.Box()->Esc().RecordsAccepted(), 0u); });
}

TEST_F(Emulated, TheControllerFindsTheBoxBootloaderAndLoadsAnImage) {
  usb.Add(EmulatedBox("1-1", 2));
  StartBridge();
  HeadlessController c(backend->Bridge(), clock);
  c.Follow(*backend);
  c.Start(IDC_PROGRAM_BOX);
  // Sending the box to its bootloader closes and reopens it.
  ASSERT_TRUE(c.window.RunUntil([&] { return c.dlg.Target() == TARGET_BOX_BOOTLOADER; }, 20000))
      << c.Messages();
  const auto controls = usb.Controls("1-1");
  EXPECT_NE(std::find(controls.begin(), controls.end(), kCloseRequest), controls.end());
  EXPECT_EQ(c.dlg.BootInfo().deviceCode, 0x81);

  ASSERT_TRUE(c.Select(STELVANE_SAMPLES "/box-0x81-v1.3.hex"));
  EXPECT_EQ(c.dlg.LastOutcome(), UpdateOutcome::Succeeded) << c.Messages();
  usb.WithSim("1-1", [](sim::SimBridge& sim) { EXPECT_TRUE(sim.Box()->Bootloader().SignatureValid()); });
}

// Whether a real box leaves the bus and comes back when it restarts into its
// bootloader is not known. If it does, the box must still be found: back at
// once, the reopen after the restart reaches it; back later, that reopen
// fails and the box is found again through its arrival.
struct Reenumerating : Emulated, ::testing::WithParamInterface<int> {};

TEST_P(Reenumerating, TheBoxIsFoundInItsBootloader) {
  usb.Add(EmulatedBox("1-1", 2));
  StartBridge();
  HeadlessController c(backend->Bridge(), clock);
  c.Follow(*backend);
  std::atomic<bool> stop{false};
  std::thread replug([&] {
    bool inBootloader = false;
    while (!stop && !inBootloader) {
      usb.WithSim("1-1", [&](sim::SimBridge& sim) { inBootloader = sim.Box()->InBootloader(); });
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (inBootloader) usb.Reenumerate("1-1", 3, GetParam());
  });
  c.Start(IDC_PROGRAM_BOX);
  const bool found = c.window.RunUntil([&] { return c.dlg.Target() == TARGET_BOX_BOOTLOADER; }, 30000);
  stop = true;
  replug.join();
  ASSERT_TRUE(found) << c.Messages();
  EXPECT_EQ(c.dlg.BootInfo().deviceCode, 0x81);
  // The device that left got no request once it was gone; the one that came
  // back was opened.
  EXPECT_EQ(usb.Controls("1-1-gone"), kOpenRequests);
  const auto now = usb.Controls("1-1");
  ASSERT_GE(now.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(now.begin(), now.begin() + 2), kOpenRequests);
}

INSTANTIATE_TEST_SUITE_P(Emulated, Reenumerating, ::testing::Values(0, 500),
                         [](const auto& p) { return "BackAfter" + std::to_string(p.param) + "ms"; });

TEST_F(Emulated, PlugAndUnplugReachTheFrontEndOnlyInPoll) {
  StartBridge();
  usb.Add(EmulatedBox("1-1", 2));
  ASSERT_TRUE(PollFor(1));
  EXPECT_EQ(notes[0], std::make_pair(kDeviceArrival, std::string("1-1")));

  const DeviceHandle h = OpenIndex(0);
  usb.Remove("1-1");
  ASSERT_TRUE(PollFor(2));
  EXPECT_EQ(notes[1], std::make_pair(kDeviceRemoveComplete, std::string("1-1")));
  std::uint32_t n = 0, status = 0;
  EXPECT_NE(Bridge().CheckRxQueue(h, n, status), kBridgeOk);
  EXPECT_NE(Bridge().Write(h, Bytes{0xD5}, n), kBridgeOk);
  EXPECT_EQ(usb.Controls("1-1"), kOpenRequests);  // nothing sent to a device that is gone

  std::uint32_t count = 99;
  EXPECT_EQ(Bridge().GetNumDevices(count), kBridgeOk);
  EXPECT_EQ(count, 0u);
}

TEST_F(Emulated, WithoutHotPlugCallbacksThePollOfTheDeviceListReportsChanges) {
  usb.Add(EmulatedBox("1-3", 2));  // there from the start: no notification
  std::string error;
  auto transport = usb::MakeLibusbTransport(error, usb::HotPlugWatch::Polling);
  ASSERT_TRUE(transport) << error;
  backend = std::make_unique<usb::NativeUsbBridge>(std::move(transport), usb::LinuxAccessText);
  backend->SetNotifySink([this](std::uint32_t event, std::vector<std::uint8_t> record) {
    notes.emplace_back(event, DecodeNotifyRecord(record).path);
  });

  usb.Add(EmulatedBox("1-1", 3));
  ASSERT_TRUE(PollFor(1));
  usb.Remove("1-3");
  ASSERT_TRUE(PollFor(2));
  EXPECT_EQ(notes, (std::vector<std::pair<std::uint32_t, std::string>>{{kDeviceArrival, "1-1"},
                                                                        {kDeviceRemoveComplete, "1-3"}}));
}

TEST_F(Emulated, AnUnplugInTheMiddleOfAReadEndsIt) {
  usb.Add(EmulatedBox("1-1", 2));
  StartBridge();
  const DeviceHandle h = OpenIndex(0);
  // Longer than the test may run: only the unplug can end this read.
  ASSERT_EQ(Bridge().SetTimeouts(3600000, 2000), kBridgeOk);
  auto read = std::async(std::launch::async, [&] {
    Bytes reply(8);
    std::uint32_t got = 0;
    return Bridge().Read(h, reply, got);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  usb.Remove("1-1");
  EXPECT_NE(read.get(), kBridgeOk);
  ASSERT_TRUE(PollFor(1));
  EXPECT_EQ(notes.back().first, kDeviceRemoveComplete);
}

}  // namespace
}  // namespace stelvane::testing
