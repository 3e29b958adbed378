#include "platform/libusb/DriverPortUse.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <memory>
#include <string_view>
#include <vector>

namespace stelvane::usb {

namespace {

struct DirClose {
  void operator()(DIR* d) const { closedir(d); }
};
using DirPtr = std::unique_ptr<DIR, DirClose>;

std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> out;
  const DirPtr d(opendir(dir.c_str()));
  if (!d) return out;
  while (const dirent* e = readdir(d.get())) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") out.push_back(name);
  }
  return out;
}

bool AllDigits(const std::string& s) {
  if (s.empty()) return false;
  for (const char c : s) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// The nodes the interface's driver made: a USB-serial driver puts its port
// straight under the interface ("ttyUSB0"), a class driver under "tty/".
std::vector<std::string> DriverNodes(const std::string& busPath, int interfaceNumber) {
  const std::string itf = "/sys/bus/usb/devices/" + busPath + ":1." + std::to_string(interfaceNumber);
  std::vector<std::string> nodes;
  for (const std::string& name : Entries(itf)) {
    if (name.rfind("tty", 0) == 0 && name != "tty") nodes.push_back(name);
  }
  for (const std::string& name : Entries(itf + "/tty")) nodes.push_back(name);
  return nodes;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  if (a.st_dev == b.st_dev && a.st_ino == b.st_ino) return true;
  return S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode) && a.st_rdev == b.st_rdev;
}

// Whether any process's open file is `node`. Only links whose target begins
// with /dev/ are followed, so that no other file (on a hung network mount,
// say) is ever touched.
bool OpenAnywhere(const struct stat& node) {
  for (const std::string& pid : Entries("/proc")) {
    if (!AllDigits(pid)) continue;
    const std::string fdDir = "/proc/" + pid + "/fd/";
    for (const std::string& fd : Entries(fdDir)) {
      std::array<char, 512> target{};
      const ssize_t n = readlink((fdDir + fd).c_str(), target.data(), target.size() - 1);
      if (n <= 0 || !std::string_view(target.data(), static_cast<std::size_t>(n)).starts_with("/dev/")) continue;
      struct stat st{};
      if (stat((fdDir + fd).c_str(), &st) == 0 && SameFile(st, node)) return true;
    }
  }
  return false;
}

}  // namespace

std::string DriverNodeInUse(const std::string& busPath, int interfaceNumber) {
  for (const std::string& name : DriverNodes(busPath, interfaceNumber)) {
    const std::string path = "/dev/" + name;
    struct stat node{};
    if (stat(path.c_str(), &node) != 0) continue;
    if (OpenAnywhere(node)) return path;
  }
  return {};
}

}  // namespace stelvane::usb
