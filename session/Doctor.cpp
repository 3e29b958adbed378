// doctor: checks this machine for what keeps a program box from working, and
// finds for each thing "ok" or the problem with its exact fix. One table of
// checks; each adds its findings.
#include "session/Doctor.h"

#ifdef _WIN32
#include <io.h>
#else
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "detect/FirmwareConfig.h"
#include "file/RegularFile.h"
#include "link/BoxIdentity.h"
#include "link/DeviceScan.h"
#include "link/ShownText.h"
#include "platform/factory/BridgeFactory.h"
#include "platform/factory/NativeBridge.h"
#include "file/SelfPath.h"

namespace stelvane::session {

namespace {

namespace fs = std::filesystem;

struct DoctorContext {
  const Options& options;
  BridgeConnection* bridge;  // null when there is none
  std::string bridgeProblem;
  std::string noBridgeFix;  // the platform's remedy when there is no bridge
  std::vector<Finding> findings;

  void Ok(std::string topic, std::string text) { findings.push_back({true, std::move(topic), std::move(text), {}}); }
  void Problem(std::string topic, std::string text, std::string fix) {
    findings.push_back({false, std::move(topic), std::move(text), std::move(fix)});
  }
};

// Where udev reads rules, latest first; STELVANE_UDEV_RULES_DIRS (a
// colon-separated list) stands in for them, for a check of another tree.
constexpr char kUdevRuleDirs[] = "/etc/udev/rules.d:/run/udev/rules.d:/usr/lib/udev/rules.d:/lib/udev/rules.d";

std::string Env(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? v : fallback;
}

// A text of several lines as one finding's line: each line's own indent
// dropped, commands kept apart by "; " (after a line leading into them, a
// space).
std::string OneLine(const std::string& text) {
  std::string line;
  std::istringstream lines(text);
  for (std::string l; std::getline(lines, l);) {
    const std::size_t first = l.find_first_not_of(' ');
    if (first == std::string::npos) continue;
    if (!line.empty()) line += line.back() == ':' ? " " : "; ";
    line += l.substr(first);
  }
  return line;
}

bool Writable(const std::string& path) {
#ifdef _WIN32
  return _access(path.c_str(), 2) == 0;
#else
  return access(path.c_str(), W_OK) == 0;
#endif
}

// ---- the checks ----

void CheckProgram(DoctorContext& c) { c.Ok("program", "stelvane " STELVANE_VERSION); }

void CheckSystem(DoctorContext& c) {
#ifdef _WIN32
  c.Ok("system", sizeof(void*) == 8 ? "Windows, 64-bit program" : "Windows, 32-bit program");
#else
  utsname u{};
  if (uname(&u) != 0) return c.Ok("system", "unknown");
  c.Ok("system", std::string(u.sysname) + " " + u.release + " " + u.machine);
#endif
}

// What this platform's bridge says of itself: on Windows, the bridge
// library's file; the simulated world needs none.
void CheckBridgeLibrary(DoctorContext& c) {
  if (c.options.simulateText) return;
  const NativeBridgeCheck native = CheckNativeBridge(SelfExecutablePath());
  c.noBridgeFix = native.noBridgeFix;
  c.findings.insert(c.findings.end(), native.findings.begin(), native.findings.end());
}

void CheckBridge(DoctorContext& c) {
  if (c.bridge == nullptr) return c.Problem("USB", "no bridge can work here: " + c.bridgeProblem, c.noBridgeFix);
  c.Ok("USB", std::string(c.bridge->Simulated() ? "simulated: " : "real bridge: ") + c.bridge->Description());
}

void CheckDevices(DoctorContext& c) {
  if (c.bridge == nullptr) return;
  IUsbBridge& bridge = c.bridge->Bridge();
  DeviceScan scan(bridge);
  std::uint32_t count = 0;
  if (const BridgeStatus s = scan.Count(count); s != kBridgeOk) {
    return c.Problem("devices", "the bridge cannot list its devices: " + std::string(BridgeStatusText(s)),
                     "unplug the box, plug it in again and run stelvane doctor again");
  }
  bool box = false;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::string topic = "device " + std::to_string(i);
    const std::string path = scan.TextOr(i, kProductLinkName, "?");
    const bool isBox = scan.IsBox(i);
    box = box || isBox;
    std::string text = scan.TextOr(i, kProductVid, "?") + ":" + scan.TextOr(i, kProductPid, "?") + " \"" +
                       scan.TextOr(i, kProductDescription, "?") + "\", path " + path + ", serial " +
                       scan.TextOr(i, kProductSerialNumber, "?") +
                       (isBox ? ", a program box" : ", not a program box");
    const BridgeDeviceFacts sys = c.bridge->DeviceFacts(path);
    if (sys.found) {
      text += ", kernel driver: ";
      if (sys.drivers.empty()) text += "none";
      for (std::size_t d = 0; d < sys.drivers.size(); ++d) text += (d ? "," : "") + sys.drivers[d];
    }
    // Another device of the vendor (a USB-serial adapter, say) is not ours
    // to open: the bridge leaves it to its driver, and so does the check.
    if (!isBox) {
      c.Ok(topic, text + ", left alone");
      continue;
    }
    // Opening is the only way to learn whether another program holds it; the
    // handle is given back at once.
    DeviceHandle h = kNoHandle;
    const BridgeStatus s = bridge.Open(i, h);
    if (s == kBridgeOk) {
      bridge.Close(h);
      c.Ok(topic, text + ", can be opened");
      continue;
    }
    text += ", cannot be opened: " + std::string(BridgeStatusText(s));
    if (sys.found && !sys.node.empty() && !sys.mayOpen) {
      c.Problem(topic, text + " (" + sys.node + " is not open to this user)",
                "install the udev rule (see \"udev rule\"), then unplug the box and plug it in again");
    } else if (!sys.drivers.empty() && !sys.ports.empty()) {
      // The bridge takes a box from its driver only while no program has
      // the driver's port open: the open failing says one has.
      const std::string& port = sys.ports.front();
      c.Problem(topic, text + " (held by the kernel driver " + sys.drivers.front() + ", whose port " + port +
                           " another program has open)",
                "close the program that uses " + port + " (sudo fuser -v " + port +
                    " names it), then run stelvane doctor again");
    } else if (!sys.drivers.empty()) {
      c.Problem(topic, text + " (held by the kernel driver " + sys.drivers.front() + ")",
                "echo -n '" + path + ":1.0' | sudo tee /sys/bus/usb/drivers/" + sys.drivers.front() + "/unbind");
    } else {
      // Without sysfs to ask, the bridge's own account is the best remedy
      // there is (on Windows: another program, or a missing driver).
      const std::string account = OneLine(c.bridge->AccessProblem());
      c.Problem(topic, text + " (another program holds it)",
                !account.empty() ? account
                                 : "close the other program that uses the box (another copy of stelvane or "
                                   "stelvane-link), then try again");
    }
  }
  if (count == 0 || !box) {
    c.Problem("program box", "no program box (" + std::string(kBoxVendorId) + ":" + std::string(kBoxProductId) + ") is connected",
              "plug the program box in, or use --simulate to try the program without one");
  }
  // The bridge's own account of a box it may not open says again what a
  // device's finding above says already; it stands alone only when none did.
  const bool deviceProblem = std::any_of(c.findings.begin(), c.findings.end(), [](const Finding& f) {
    return !f.ok && f.topic.rfind("device ", 0) == 0;
  });
  if (const std::string problem = c.bridge->AccessProblem(); !problem.empty() && !deviceProblem) {
    const std::size_t cut = problem.find('\n');
    const std::string steps = cut == std::string::npos ? std::string() : OneLine(problem.substr(cut + 1));
    c.Problem("access", problem.substr(0, cut), steps.empty() ? "unplug the box and plug it in again" : steps);
  }
}

#ifdef __linux__
std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// A rule file is a few hundred bytes; more than this is no rule file.
constexpr std::size_t kRuleFileLimit = 1 << 20;

// The text of a rule file, up to kRuleFileLimit bytes: false with `error` set
// when it is not a regular file or cannot be read. Opened without waiting,
// so that a pipe in its place cannot hold the check up.
bool ReadRuleFile(const fs::path& file, std::string& text, std::string& error) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  if (!IsRegularFd(fd)) {
    ::close(fd);
    error = "not a regular file";
    return false;
  }
  text.clear();
  char block[4096];
  while (text.size() < kRuleFileLimit) {
    const ssize_t n = ::read(fd, block, std::min(sizeof block, kRuleFileLimit - text.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = std::strerror(errno);
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    text.append(block, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return true;
}

// The rule line that gives the box to a user, if `rules` has one; its
// GROUP="..." (for logins over ssh, where "uaccess" does not reach) in `group`.
bool RuleMatchesBox(const std::string& rules, std::string& group) {
  std::istringstream in(rules);
  std::string line;
  while (std::getline(in, line)) {
    const std::string l = Lower(line);
    const std::size_t first = l.find_first_not_of(" \t");
    if (first == std::string::npos || l[first] == '#') continue;
    if (l.find("attr{idvendor}==\"" + Lower(std::string(kBoxVendorId)) + "\"") != std::string::npos &&
        l.find("attr{idproduct}==\"" + Lower(std::string(kBoxProductId)) + "\"") != std::string::npos &&
        (l.find("tag+=\"uaccess\"") != std::string::npos || l.find("mode=") != std::string::npos)) {
      if (const std::size_t g = line.find("GROUP=\""); g != std::string::npos) {
        const std::size_t from = g + 7;
        group = line.substr(from, line.find('"', from) - from);
      }
      return true;
    }
  }
  return false;
}

// Whether `file` masks the rule of its name the way udev knows: a link to
// /dev/null.
bool MasksRule(const fs::path& file) {
  std::error_code ec;
  if (!fs::is_symlink(fs::symlink_status(file, ec))) return false;
  return fs::canonical(file, ec) == fs::path("/dev/null") && !ec;
}

bool UserInGroup(const std::string& name) {
  const group* g = getgrnam(name.c_str());
  if (g == nullptr) return false;
  if (getegid() == g->gr_gid) return true;
  std::vector<gid_t> groups(static_cast<std::size_t>(std::max(getgroups(0, nullptr), 0)));
  const int n = getgroups(static_cast<int>(groups.size()), groups.data());
  return std::find(groups.begin(), groups.begin() + std::max(n, 0), g->gr_gid) != groups.begin() + std::max(n, 0);
}
#endif

void CheckUdevRule(DoctorContext& c) {
#ifdef __linux__
  const std::string dirs = Env("STELVANE_UDEV_RULES_DIRS", kUdevRuleDirs);
  const std::string fix = "echo '" + std::string(kUdevRule) + "' | sudo tee /etc/udev/rules.d/" + std::string(kUdevRuleFile) +
                          " && sudo udevadm control --reload && sudo udevadm trigger";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    const std::size_t end = std::min(dirs.find(':', start), dirs.size());
    const fs::path dir = dirs.substr(start, end - start);
    start = end + 1;
    std::error_code ec;
    const fs::path rule = dir / kUdevRuleFile;
    // A dangling link stands in the way of the rule too.
    if (!fs::exists(fs::symlink_status(rule, ec))) continue;
    // The first found is the one udev reads: a file of the same name in an
    // earlier folder hides the later ones.
    const std::string shown = ShownText(rule.string());
    // The fix writes through a link, so a link in the way goes first.
    const std::string removeThenFix = "sudo rm '" + shown + "' && " + fix;
    if (MasksRule(rule)) {
      return c.Problem("udev rule", shown + " is masked (a link to /dev/null): udev reads no rule for the box",
                       removeThenFix);
    }
    std::string rules, why;
    if (!ReadRuleFile(rule, rules, why)) {
      return c.Problem("udev rule", shown + " cannot be read: " + why, removeThenFix);
    }
    std::string group;
    if (RuleMatchesBox(rules, group)) {
      c.Ok("udev rule", shown + " gives this seat's user the box");
      if (group.empty()) return;
      const std::string name = ShownText(group);
      if (UserInGroup(group)) return c.Ok("group", "this user is in " + name + ", which the rule names");
      return c.Problem("group", "this user is not in " + name + ", which the rule gives the box to",
                       "sudo usermod -aG " + name + " \"$USER\", then log in again");
    }
    return c.Problem("udev rule", shown + " does not match the program box (" + Lower(std::string(kBoxVendorId)) + ":" +
                         Lower(std::string(kBoxProductId)) + ")",
                     fs::is_symlink(fs::symlink_status(rule, ec)) ? removeThenFix : fix);
  }
  c.Problem("udev rule", std::string(kUdevRuleFile) + " is not installed where udev reads rules (" + dirs + ")", fix);
#else
  (void)c;
#endif
}

void CheckFirmwareConfig(DoctorContext& c) {
  const std::string exe = SelfExecutablePath();
  const std::string path = ResolveFirmwareConfigPath(fs::path(exe).parent_path().string());
  std::error_code ec;
  const fs::path file(path);
  if (fs::exists(file, ec)) {
    if (Writable(path)) return c.Ok("Firmware.cfg", path + ", can be written");
    return c.Problem("Firmware.cfg", path + " cannot be written", "chmod u+w '" + path + "'");
  }
  // Not there yet: its folder must be there and writable, or creatable.
  fs::path dir = file.parent_path();
  while (!dir.empty() && !fs::exists(dir, ec) && dir != dir.parent_path()) dir = dir.parent_path();
  if (Writable(dir.string())) return c.Ok("Firmware.cfg", path + ", not there yet, can be made");
  c.Problem("Firmware.cfg", path + " cannot be made: " + dir.string() + " is not writable",
            "mkdir -p '" + file.parent_path().string() + "' (as a user who may), or set XDG_DATA_HOME to a folder you own");
}

void CheckDisplay(DoctorContext& c) {
#ifdef _WIN32
  return c.Ok("display", "the Windows desktop");
#endif
  const std::string x = Env("DISPLAY", ""), wayland = Env("WAYLAND_DISPLAY", "");
  if (!wayland.empty()) return c.Ok("display", "Wayland " + wayland);
  if (!x.empty()) return c.Ok("display", "X11 " + x);
  c.Problem("display", "no display: the window (stelvane-link) cannot open here",
            "start stelvane-link from a desktop session (over ssh: ssh -X), or use the command line (stelvane --help)");
}

struct Check {
  const char* name;
  std::function<void(DoctorContext&)> run;
};

const Check kChecks[] = {
    {"program", CheckProgram},
    {"system", CheckSystem},
    {"bridge library", CheckBridgeLibrary},  // the platform's own, if any
    {"USB", CheckBridge},
    {"devices", CheckDevices},
    {"udev rule", CheckUdevRule},
    {"Firmware.cfg", CheckFirmwareConfig},
    {"display", CheckDisplay},
};

}  // namespace

DoctorReport RunDoctorChecks(const Options& options) {
  SystemClock clock;
  BridgeRequest request;
  request.simulate = options.simulateText;
  BridgeResult opened = OpenBridge(request, clock);
  if (opened.problem == BridgeProblem::BadRequest) throw UsageError(opened.message);
  DoctorContext c{options, opened.connection.get(), opened.message, {}, {}};
  for (const Check& check : kChecks) check.run(c);
  DoctorReport report{std::move(c.findings), false, {}};
  report.finishFailed = opened.connection && !opened.connection->Finish(report.finishError);
  return report;
}

}  // namespace stelvane::session
