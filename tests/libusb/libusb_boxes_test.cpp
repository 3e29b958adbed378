// Two program boxes through the real libusb, emulated by umockdev: the
// command line, in a process of its own, refuses to guess between them,
// chooses each by its bus path and by its serial number, and runs a bench on
// both at once. Run under umockdev-wrapper; without it every test here
// reports itself skipped.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "tests/libusb/EmulatedUsb.h"
#include "tests/support/SimHarness.h"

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

EmulatedDeviceInfo Box(const std::string& name, int devnum, const std::string& serial) {
  EmulatedDeviceInfo info;
  info.name = name;
  info.devnum = devnum;
  info.serial = serial;
  return info;
}

struct TwoBoxes : ::testing::Test {
  void SetUp() override {
    if (!EmulatedUsb::Active()) {
      GTEST_SKIP() << "needs umockdev's preload: run this test through umockdev-wrapper";
    }
    // Told apart by the version their application reports.
    usb.Add(Box("1-1", 2, "BOXA"), ParsedSim("esc,box-version=050601"));
    usb.Add(Box("1-2", 3, "BOXB"), ParsedSim("esc,box-version=050602"));
  }
  EmulatedUsb usb;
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

}  // namespace
}  // namespace stelvane::testing
