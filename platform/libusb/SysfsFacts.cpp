#include "platform/libusb/SysfsFacts.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>
#ifdef __linux__
#include <unistd.h>
#endif

namespace stelvane::usb {

namespace {

#ifdef __linux__
namespace fs = std::filesystem;

// Where the bridge's device paths ("1-4.2") have their sysfs entries;
// STELVANE_SYSFS_USB stands in for it.
constexpr char kSysfsUsb[] = "/sys/bus/usb/devices";

std::string Env(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? v : fallback;
}

std::string FirstLine(const fs::path& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}
#endif

}  // namespace

BridgeDeviceFacts ReadSysfsFacts(const std::string& path) {
  BridgeDeviceFacts f;
#ifndef __linux__
  (void)path;
  return f;
#else
  // A bus path is digits, dots and dashes; anything else is no sysfs name.
  if (path.empty() || path.find_first_not_of("0123456789.-") != std::string::npos) return f;
  const fs::path dev = fs::path(Env("STELVANE_SYSFS_USB", kSysfsUsb)) / path;
  std::error_code ec;
  if (!fs::is_directory(dev, ec)) return f;
  f.found = true;
  for (const auto& entry : fs::directory_iterator(dev, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(path + ":", 0) != 0) continue;  // an interface, "1-4.2:1.0"
    const fs::path driver = entry.path() / "driver";
    if (fs::is_symlink(driver, ec)) f.drivers.push_back(fs::read_symlink(driver, ec).filename().string());
    // A serial driver's port: "ttyUSB0" in the interface, or "tty/ttyACM0".
    for (const auto& node : fs::directory_iterator(entry.path(), ec)) {
      const std::string n = node.path().filename().string();
      if (n == "tty") {
        for (const auto& tty : fs::directory_iterator(node.path(), ec)) {
          f.ports.push_back("/dev/" + tty.path().filename().string());
        }
      } else if (n.rfind("tty", 0) == 0) {
        f.ports.push_back("/dev/" + n);
      }
    }
  }
  const std::string bus = FirstLine(dev / "busnum"), num = FirstLine(dev / "devnum");
  if (!bus.empty() && !num.empty()) {
    char node[64];
    std::snprintf(node, sizeof node, "/dev/bus/usb/%03d/%03d", std::atoi(bus.c_str()), std::atoi(num.c_str()));
    f.node = node;
    f.mayOpen = access(node, R_OK | W_OK) == 0;
  }
  return f;
#endif
}

}  // namespace stelvane::usb
