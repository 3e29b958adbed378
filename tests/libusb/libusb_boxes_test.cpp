// Two program boxes through the real libusb, emulated by umockdev: the
// command line, in a process of its own, refuses to guess between them,
// chooses each by its bus path and by its serial number, and runs a bench on
// both at once; two controllers in this process, each on its own thread and
// box, update both in the time of one. Run under umockdev-wrapper; without it
// every test here reports itself skipped.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "link/SelectingBridge.h"
#include "platform/factory/NativeBridge.h"
#include "tests/libusb/EmulatedUsbTest.h"
#include "tests/support/HeadlessController.h"
#include "tests/support/DialogPeer.h"
#include "tests/support/HexBuilder.h"
#include "tests/support/SimHarness.h"
#include "tests/support/TempDir.h"

namespace stelvane::testing {
namespace {

struct Outcome {
  int status = -1;
  std::string out;  // standard output and error together
};

Outcome RunCli(const std::string& arguments) {
  Outcome o;
  FILE* program = popen((STELVANE_CLI " " + arguments + " 2>&1 </dev/null").c_str(), "r");
  if (program == nullptr) return o;
  char chunk[256];
  while (const std::size_t n = fread(chunk, 1, sizeof chunk, program)) o.out.append(chunk, n);
  const int raw = pclose(program);
  o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return o;
}

struct TwoBoxes : EmulatedUsbTest {
  void SetUp() override {
    EmulatedUsbTest::SetUp();
    if (IsSkipped()) return;
    // Told apart by the version their application reports.
    usb.Add(EmulatedBox("1-1", 2, "BOXA"), ParsedSim("esc,box-version=050601"));
    usb.Add(EmulatedBox("1-2", 3, "BOXB"), ParsedSim("esc,box-version=050602"));
  }
};

TEST_F(TwoBoxes, WithoutDeviceTheyAreListedAndNoneIsTouched) {
  const Outcome o = RunCli("detect --box --timeout 5");
  EXPECT_EQ(o.status, 2) << o.out;
  EXPECT_NE(o.out.find("2 program boxes are attached; choose one with --device"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("  --device 1-1   (serial BOXA)"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("  --device 1-2   (serial BOXB)"), std::string::npos) << o.out;
  // Their serial numbers were read, but neither was opened as a link (which
  // starts with the bridge's flow-control requests).
  EXPECT_TRUE(usb.Controls("1-1").empty());
  EXPECT_TRUE(usb.Controls("1-2").empty());
}

TEST_F(TwoBoxes, EachIsChosenByItsPathAndByItsSerial) {
  const struct {
    const char* selector;
    const char* version;
  } cases[] = {{"1-1", "EE050601"}, {"BOXA", "EE050601"}, {"1-2", "EE050602"}, {"BOXB", "EE050602"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.selector);
    const Outcome o = RunCli(std::string("detect --box --timeout 10 --device ") + c.selector);
    EXPECT_EQ(o.status, 0) << o.out;
    EXPECT_NE(o.out.find(std::string("box version: ") + c.version), std::string::npos) << o.out;
  }
}

TEST_F(TwoBoxes, ABenchOnEveryBoxUpdatesAnEscOnEach) {
  const Outcome o = RunCli("update-esc " STELVANE_SAMPLES "/C4610100.vx --each --count 1 -q --device all --timeout 20");
  EXPECT_EQ(o.status, 0) << o.out;
  for (const char* line : {"box 1-1 esc 1: C4610100 updated\n", "box 1-2 esc 1: C4610100 updated\n",
                           "box 1-1: 1 updated, 0 failed\n", "box 1-2: 1 updated, 0 failed\n"}) {
    EXPECT_NE(o.out.find(line), std::string::npos) << line << "in:\n" << o.out;
  }
  EXPECT_TRUE(o.out.ends_with("2 updated, 0 failed\n")) << o.out;
  for (const char* name : {"1-1", "1-2"}) {
    usb.WithSim(name, [name](sim::SimBridge& sim) {
      EXPECT_GT(sim.Box()->Esc().RecordsAccepted(), 0u) << name;
    });
  }
}

// Each reply of the update comes half a second after the write that asks for
// it, as a slow ESC's might, so that an update is nearly all waiting for
// replies: two boxes whose calls never wait for each other update together
// in the time of one. (Each write costs the emulation some milliseconds of
// work, more so on a loaded machine; the records are short, so that the
// waits still dwarf them.)
TEST(SlowBoxes, TwoControllersOnTwoThreadsUpdateBothInTheTimeOfOne) {
  EmulatedUsb usb;  // first: its test bed is what Active() looks for
  if (!EmulatedUsb::Active()) GTEST_SKIP() << kNeedsUmockdev;
  usb.Add(EmulatedBox("1-1", 2, "BOXA"));
  usb.Add(EmulatedBox("1-2", 3, "BOXB"));
  SystemClock clock;
  std::string error;
  const std::unique_ptr<IBridgeBackend> backend = MakeNativeBridge(clock, error);
  ASSERT_TRUE(backend) << error;
  SelectingBridge boxA(backend->Bridge(), "1-1");
  SelectingBridge boxB(backend->Bridge(), "1-2");
  HeadlessController a(boxA, clock);
  HeadlessController b(boxB, clock);
  const TempDir dir;
  std::string text;
  const std::uint8_t data[] = {0x5A};
  for (std::uint16_t address = 0; address < 3; ++address) text += HexRecord(address, data) + "\r\n";
  const std::string file = dir.Write("C4610100.vx", text + ":00000001FF\r\n");

  // The status poll waits 100 ms for a reply, the update up to its read
  // time-out: the delay is on for the updates only.
  const auto escFound = [&usb](HeadlessController& c, const char* name) {
    usb.SetReplyDelay(name, 0);
    return c.window.RunUntil([&] { return c.dlg.Target() == TARGET_ESC; }, 20000);
  };
  const auto update = [&usb, &file](HeadlessController& c, const char* name) {
    usb.SetReplyDelay(name, 500);
    Peer(c.dlg).m_lastOutcome = UpdateOutcome::None;
    return c.Select(file) && c.dlg.LastOutcome() == UpdateOutcome::Succeeded;
  };
  const auto seconds = [](auto run) {
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  a.Start(IDC_ESC);
  b.Start(IDC_ESC);
  ASSERT_TRUE(escFound(a, "1-1")) << a.Messages();
  bool aAlone = false;
  const double one = seconds([&] { aAlone = update(a, "1-1"); });
  ASSERT_TRUE(aAlone) << a.Messages();

  ASSERT_TRUE(escFound(a, "1-1")) << a.Messages();
  ASSERT_TRUE(escFound(b, "1-2")) << b.Messages();
  bool aBoth = false;
  bool bBoth = false;
  const double both = seconds([&] {
    std::thread threadA([&] { aBoth = update(a, "1-1"); });
    std::thread threadB([&] { bBoth = update(b, "1-2"); });
    threadA.join();
    threadB.join();
  });
  EXPECT_TRUE(aBoth) << a.Messages();
  EXPECT_TRUE(bBoth) << b.Messages();
  EXPECT_LE(both, 1.15 * one) << "one box alone " << one << " s, two at once " << both << " s";
  // Box 1-1 took the records twice, box 1-2 once.
  usb.WithSim("1-1", [](sim::SimBridge& sim) { EXPECT_EQ(sim.Box()->Esc().RecordsAccepted(), 8u); });
  usb.WithSim("1-2", [](sim::SimBridge& sim) { EXPECT_EQ(sim.Box()->Esc().RecordsAccepted(), 4u); });
}

}  // namespace
}  // namespace stelvane::testing
