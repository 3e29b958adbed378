// `stelvane doctor` as a user runs it, in a process of its own, against
// program boxes that umockdev emulates: a box that opens, no box, a box this
// user may not open, boxes whose kernel driver is bound with its port free
// or held, and the udev rule's check with a rule folder with and without the
// rule. Run under umockdev-wrapper; without it every test here reports
// itself skipped.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "tests/libusb/EmulatedUsbTest.h"
#include "tests/support/TempDir.h"

namespace stelvane::testing {
namespace {

struct Output {
  int status = -1;
  std::string text;
  bool Has(const std::string& line) const { return text.find(line) != std::string::npos; }
};

struct Emulated : EmulatedUsbTest {
  void SetUp() override {
    EmulatedUsbTest::SetUp();
    if (IsSkipped()) return;
    // One rule folder with the packaged rule, one without.
    std::filesystem::create_directories(dir.Path() / "with");
    std::filesystem::create_directories(dir.Path() / "without");
    std::filesystem::copy_file(STELVANE_PACKAGING "/60-stelvane-box.rules", dir.Path() / "with/60-stelvane-box.rules");
  }

  // `stelvane ARGUMENTS` with the rule folder `rules` and a display, started
  // through `prefix` (another user, say): its exit status and both streams.
  Output Run(const std::string& arguments, const std::string& rules = "with", const std::string& prefix = "") {
    const std::string command = "STELVANE_UDEV_RULES_DIRS='" + (dir.Path() / rules).string() + "' DISPLAY=:9 " +
                                prefix + STELVANE_CLI " " + arguments + " 2>&1";
    Output o;
    FILE* program = popen(command.c_str(), "r");
    char chunk[256];
    while (program) {
      const std::size_t n = fread(chunk, 1, sizeof chunk, program);
      if (n == 0) break;
      o.text.append(chunk, n);
    }
    const int raw = program ? pclose(program) : -1;
    o.status = raw != -1 && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return o;
  }

  TempDir dir;
};

TEST_F(Emulated, DoctorFindsABoxThatOpensTheLibraryAndTheRule) {
  usb.Add(EmulatedBox("1-1", 2));
  Output d = Run("doctor");
  EXPECT_EQ(d.status, 0) << d.text;
  EXPECT_TRUE(std::regex_search(d.text, std::regex(R"(\nok       USB: real bridge: libusb 1\.\d+\.\d+\.\d+(-rc\d+)? \(libusb-1\.0\.so\.0\)\n)")))
      << d.text;
  EXPECT_TRUE(d.Has("\nok       device 0: 10C4:EA61 \"Program box\", path 1-1, serial 0001, a program box, "
                    "kernel driver: none, can be opened\n"))
      << d.text;
  EXPECT_TRUE(d.Has("\nok       udev rule: " + (dir.Path() / "with/60-stelvane-box.rules").string())) << d.text;

  // The same machine without the rule: the problem and the command that
  // installs it.
  d = Run("doctor", "without");
  EXPECT_EQ(d.status, 1) << d.text;
  EXPECT_TRUE(d.Has("\nPROBLEM  udev rule: 60-stelvane-box.rules is not installed where udev reads rules (" +
                    (dir.Path() / "without").string() + ")\n         fix: echo 'SUBSYSTEM==\"usb\"")) << d.text;
  EXPECT_TRUE(d.Has("ok       device 0: 10C4:EA61")) << d.text;

  // A session's log names the library too.
  const std::string log = (dir.Path() / "session.log").string();
  EXPECT_EQ(Run("devices --log " + log).status, 0);
  std::ifstream in(log);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(std::regex_search(text, std::regex(R"(Z bridge: real, libusb 1\.\d+\.\d+\.\d+\S* \(libusb-1\.0\.so\.0\)\n)")))
      << text;
}

TEST_F(Emulated, DoctorSaysWhenNoBoxIsConnectedAndLeavesOtherDevicesAlone) {
  EmulatedDeviceInfo adapter = EmulatedBox("1-2", 3);
  adapter.product = 0xEA60;
  adapter.box = false;
  usb.Add(adapter);
  const Output d = Run("doctor");
  EXPECT_EQ(d.status, 1) << d.text;
  EXPECT_TRUE(d.Has("\nok       device 0: 10C4:EA60 ")) << d.text;
  EXPECT_TRUE(d.Has(", path 1-2, ")) << d.text;
  EXPECT_TRUE(d.Has("not a program box, kernel driver: none, left alone\n")) << d.text;
  EXPECT_TRUE(d.Has("\nPROBLEM  program box: no program box (10C4:EA61) is connected\n"
                    "         fix: plug the program box in, or use --simulate")) << d.text;
  EXPECT_EQ(usb.Requests("1-2"), 0) << "the adapter was touched";
}

// A device node this user may not open, as without the udev rule. The tests
// run as root, who may open anything: the program then runs as nobody, with
// the emulated tree opened to it, and the box's node kept as root's own.
TEST_F(Emulated, DoctorNamesABoxThisUserMayNotOpenAndTheFix) {
  usb.Add(EmulatedBox("1-1", 2));
  const char* testbed = std::getenv("UMOCKDEV_DIR");
  ASSERT_NE(testbed, nullptr);
  std::string prefix;
  if (geteuid() == 0) {
    if (std::system("command -v setpriv >/dev/null") != 0) GTEST_SKIP() << "needs setpriv to run as another user";
    // nobody must reach the emulated files, bind its event socket there and
    // connect to the devices' request sockets; the node itself stays 0644.
    ASSERT_EQ(chmod(testbed, 01777), 0);
    ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
    ASSERT_EQ(std::system(("chmod -R a+rwX '" + std::string(testbed) + "/ioctl'").c_str()), 0);
    prefix = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
  } else {
    ASSERT_EQ(chmod((std::string(testbed) + "/dev/bus/usb/001/002").c_str(), 0444), 0);
  }
  const Output d = Run("doctor", "with", prefix);
  EXPECT_EQ(d.status, 1) << d.text;
  EXPECT_TRUE(d.Has("\nPROBLEM  device 0: 10C4:EA61 ")) << d.text;
  EXPECT_TRUE(d.Has(", path 1-1, ")) << d.text;
  EXPECT_TRUE(d.Has("a program box, kernel driver: none, cannot be opened: ")) << d.text;
  EXPECT_TRUE(d.Has(" (/dev/bus/usb/001/002 is not open to this user)\n"
                    "         fix: install the udev rule (see \"udev rule\"), then unplug the box and plug it in again\n"))
      << d.text;
  // Said once: the device's finding names the problem and its fix, so the
  // bridge's own account of it is not repeated, and every line of the output
  // is a finding or its fix.
  EXPECT_FALSE(d.Has("PROBLEM  access:")) << d.text;
  std::istringstream lines(d.text);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_TRUE(line.rfind("ok       ", 0) == 0 || line.rfind("PROBLEM  ", 0) == 0 || line.rfind("         fix: ", 0) == 0)
        << line;
  }
}

// A box whose kernel serial driver is bound: taken from the driver when its
// port is free, a problem naming the port when another program holds it.
TEST_F(Emulated, DoctorNamesTheKernelDriverAndTheProgramHoldingItsPort) {
  for (const auto& [name, devnum] : {std::pair{"1-2", 2}, std::pair{"1-3", 3}}) {
    EmulatedDeviceInfo info = EmulatedBox(name, devnum);
    info.kernelDriver = "cp210x";
    info.driverNode = "ttyUSB" + std::to_string(devnum);
    usb.Add(info);
  }
  const int port = open("/dev/ttyUSB3", O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(port, 0) << "the emulated port node is missing";
  const Output d = Run("doctor");
  close(port);
  EXPECT_EQ(d.status, 1) << d.text;
  EXPECT_TRUE(d.Has("\nok       device 0: 10C4:EA61 \"Program box\", path 1-2, serial 0001, a program box, "
                    "kernel driver: cp210x, can be opened\n"))
      << d.text;
  EXPECT_TRUE(d.Has("\nPROBLEM  device 1: 10C4:EA61 ")) << d.text;
  EXPECT_TRUE(d.Has(", path 1-3, ")) << d.text;
  EXPECT_TRUE(d.Has("kernel driver: cp210x, cannot be opened: ")) << d.text;
  EXPECT_TRUE(d.Has(" (held by the kernel driver cp210x, whose port /dev/ttyUSB3 another program has open)\n"
                    "         fix: close the program that uses /dev/ttyUSB3 (sudo fuser -v /dev/ttyUSB3 names it), "
                    "then run stelvane doctor again\n"))
      << d.text;
  EXPECT_EQ(usb.Requests("1-3", USBDEVFS_DISCONNECT_CLAIM), 0) << "the held box was taken from its driver";
}

}  // namespace
}  // namespace stelvane::testing
