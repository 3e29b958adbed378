// Program boxes emulated through umockdev for a program run beside them, so
// that a bench can time the real libusb bridge without hardware:
//   stelvane_emulated_boxes BOXES SIM -- PROGRAM [ARGUMENTS...]
// plugs in BOXES boxes at 1-1, 1-2, ... (serials BOX1, BOX2, ...), each with
// its own simulator set up by SIM (e.g. "esc,latency=5": every reply comes 5
// ms after the write that asks for it), runs PROGRAM with them and waits for
// it. Its output passes through; then one line on standard error,
//   emulated boxes: wall SECONDS cpu SECONDS maxrss KB exit CODE
// of the program alone (the emulation's own work is not counted). Run under
// umockdev-wrapper. Exits with the program's status.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "sim/SimConfig.h"
#include "tests/libusb/EmulatedUsb.h"

int main(int argc, char** argv) {
  using namespace stelvane;
  if (argc < 5 || std::string(argv[3]) != "--") {
    std::fprintf(stderr, "usage: %s BOXES SIM -- PROGRAM [ARGUMENTS...]\n", argv[0]);
    return 2;
  }
  const int boxes = std::atoi(argv[1]);
  sim::SimConfig config;
  std::string error;
  if (boxes < 1 || boxes > 60 || !sim::ParseSimConfig(argv[2], config, error)) {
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
    usb.Add(info, config);
  }

  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    execvp(argv[4], argv + 4);
    std::perror(argv[4]);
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
  std::fprintf(stderr, "emulated boxes: wall %.3f cpu %.3f maxrss %ld exit %d\n", wall,
               seconds(usage.ru_utime) + seconds(usage.ru_stime), usage.ru_maxrss, code);
  return code;
}
