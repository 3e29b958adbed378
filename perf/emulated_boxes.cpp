// Program boxes emulated through umockdev for a program run beside them, so
// that a bench can time the real libusb bridge without hardware:
//   stelvane_emulated_boxes [--file-node] BOXES SIM -- PROGRAM [ARGUMENTS...]
// plugs in BOXES boxes at 1-1, 1-2, ... (serials BOX1, BOX2, ...), each with
// its own simulator set up by SIM (e.g. "esc,latency=5": every reply comes 5
// ms after the write that asks for it), runs PROGRAM with them and waits for
// it. Its output passes through; then one line on standard error,
//   emulated boxes: wall SECONDS cpu SECONDS maxrss KB exit CODE host-cpu SECONDS
// with the program's own wall, CPU and peak memory (the emulation's work is
// not in them) and the CPU this host spent emulating. Run under
// umockdev-wrapper. Exits with the program's status.
//
// Each box's device node is a FIFO that polls ready only while a URB can be
// reaped, as a usbfs file does, so the program's libusb sleeps between
// transfers as it would on real boxes; a thread here hands the simulators'
// replies over every millisecond. --file-node gives umockdev's own node, a
// regular file that is always ready: libusb then never sleeps while a box is
// open, and each reply is handed over when the program next asks.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "sim/SimConfig.h"
#include "tests/libusb/EmulatedUsb.h"

int main(int argc, char** argv) {
  using namespace stelvane;
  const bool fileNode = argc > 1 && std::string(argv[1]) == "--file-node";
  char** args = argv + (fileNode ? 1 : 0);
  const int count = argc - (fileNode ? 1 : 0);
  if (count < 5 || std::string(args[3]) != "--") {
    std::fprintf(stderr, "usage: %s [--file-node] BOXES SIM -- PROGRAM [ARGUMENTS...]\n", argv[0]);
    return 2;
  }
  const int boxes = std::atoi(args[1]);
  sim::SimConfig config;
  std::string error;
  if (boxes < 1 || boxes > 60 || !sim::ParseSimConfig(args[2], config, error)) {
    std::fprintf(stderr, "%s: bad BOXES or SIM %s\n", argv[0], error.c_str());
    return 2;
  }
  testing::EmulatedUsb usb;  // first: its test bed is what Active() looks for
  if (!testing::EmulatedUsb::Active()) {
    std::fprintf(stderr, "%s: run it under umockdev-wrapper\n", argv[0]);
    return 2;
  }
  for (int i = 1; i <= boxes; ++i) {
    testing::EmulatedDeviceInfo info;
    info.name = "1-" + std::to_string(i);
    info.devnum = i + 1;
    info.serial = "BOX" + std::to_string(i);
    info.fifoNode = !fileNode;
    usb.Add(info, config);
  }
  // Started once every box is in: Tick walks the device list that Add grows.
  // Declared after `usb`, so it stops before the boxes go.
  std::jthread ticks;
  if (!fileNode) {
    ticks = std::jthread([&usb](std::stop_token stop) {
      while (!stop.stop_requested()) {
        usb.Tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }

  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    execvp(args[4], args + 4);
    std::perror(args[4]);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (child < 0 || wait4(child, &status, 0, &usage) != child) {
    std::perror("fork");
    return 2;
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  rusage host{};
  getrusage(RUSAGE_SELF, &host);
  std::fprintf(stderr, "emulated boxes: wall %.3f cpu %.3f maxrss %ld exit %d host-cpu %.3f\n", wall,
               seconds(usage.ru_utime) + seconds(usage.ru_stime), usage.ru_maxrss, code,
               seconds(host.ru_utime) + seconds(host.ru_stime));
  return code;
}
