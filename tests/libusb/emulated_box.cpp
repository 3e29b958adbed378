// The emulated program box of the libusb tests (EmulatedUsb.h) in a process
// of its own, for clients that are other programs: the web page in a real
// browser. Its node is a FIFO that polls as usbfs does, and the simulator is
// behind its bulk endpoints. Run under umockdev-wrapper; the clients run
// under umockdev's preload library with UMOCKDEV_DIR set to the testbed.
//
//   emulated_box [SIM-TEXT]
//
// Standard output: "root DIR" (the testbed) once the box is plugged in, then
// one line per request the box traces (EmulatedUsb::Trace) and one per
// command done ("unplugged", "plugged", ...). Commands on standard input, one
// a line: unplug, plug [SIM-TEXT] (a box that starts afresh, on that text),
// refuse-claims, allow-claims. Ends when standard input closes.
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <string>

#include "sim/SimConfig.h"
#include "tests/libusb/EmulatedUsb.h"

using stelvane::testing::EmulatedDeviceInfo;
using stelvane::testing::EmulatedUsb;

namespace {

std::mutex outLock;
void Say(const std::string& line) {
  std::lock_guard lock(outLock);
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  stelvane::sim::SimConfig config;
  std::string error;
  const std::string simText = argc > 1 ? argv[1] : "esc";
  if (!stelvane::sim::ParseSimConfig(simText, config, error)) {
    std::fprintf(stderr, "emulated_box: bad simulator text '%s': %s\n", simText.c_str(), error.c_str());
    return 2;
  }
  EmulatedUsb usb;  // the testbed first: umockdev knows itself active only then
  if (!EmulatedUsb::Active()) {
    std::fprintf(stderr, "emulated_box: run it under umockdev-wrapper\n");
    return 2;
  }
  usb.Trace(Say);
  EmulatedDeviceInfo box;
  box.name = "1-2";
  box.fifoNode = true;
  usb.Add(box, config);
  Say("root " + usb.RootDir());

  int devnum = box.devnum;
  bool plugged = true;
  std::string pending;
  for (;;) {
    // The simulator's replies come due with time: handed on every 2 ms.
    pollfd in{0, POLLIN, 0};
    if (poll(&in, 1, 2) > 0) {
      char chunk[256];
      const ssize_t n = read(0, chunk, sizeof chunk);
      if (n <= 0) break;
      pending.append(chunk, static_cast<std::size_t>(n));
      for (std::size_t eol; (eol = pending.find('\n')) != std::string::npos;) {
        const std::string command = pending.substr(0, eol);
        pending.erase(0, eol + 1);
        if (command == "unplug" && plugged) {
          usb.Remove(box.name);
          plugged = false;
          Say("unplugged");
        } else if (command.rfind("plug", 0) == 0 && !plugged) {
          const std::string text = command.size() > 5 ? command.substr(5) : simText;
          if (!stelvane::sim::ParseSimConfig(text, config, error)) {
            Say("bad simulator text: " + error);
            continue;
          }
          usb.PlugInAgain(box.name, ++devnum, config);
          plugged = true;
          Say("plugged");
        } else if (command == "refuse-claims" || command == "allow-claims") {
          usb.RefuseClaims(box.name, command == "refuse-claims");
          Say(command);
        } else {
          Say("unknown command: " + command);
        }
      }
    }
    usb.Tick();
  }
  return 0;
}
