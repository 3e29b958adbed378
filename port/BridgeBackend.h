#pragma once
// A concrete bridge as a front end receives it: the eight operations, the
// hot-plug source that goes with them, and what the user should be told about
// it. Made by the bridge factory (platform/factory), never named by a front end.
#include <string>
#include <vector>

#include "port/HotPlug.h"
#include "port/UsbBridge.h"

namespace stelvane {

// One finding of a check of this machine: "ok" and what was found, or the
// problem and its exact remedy.
struct BridgeFinding {
  bool ok = true;
  std::string topic;  // "bridge library", "device 0", ...
  std::string text;   // what was found, or the problem
  std::string fix;    // the remedy; empty when ok
};

// What the operating system says of a bridge device at a place on the bus
// ("1-4.2"), to tell why it cannot be opened. Nothing found where the system
// keeps no such account.
struct BridgeDeviceFacts {
  bool found = false;
  std::vector<std::string> drivers;  // the kernel drivers bound to its interfaces
  std::vector<std::string> ports;    // the nodes a driver made, "/dev/ttyUSB0"
  std::string node;                  // its device node
  bool mayOpen = false;              // this user may open the node
};

class IBridgeBackend : public IHotPlugSource {
 public:
  virtual IUsbBridge& Bridge() = 0;
  // Names the bridge for a note to the user, e.g. "the built-in simulator
  // (esc)" or "USB".
  virtual std::string Description() const = 0;
  virtual bool Simulated() const = 0;
  // A bridge device that is attached but that this process may not open,
  // said in plain words with its remedy; empty when there is none. Front ends
  // ask when no box could be opened, to tell "no box" from "no permission".
  virtual std::string AccessProblem() { return {}; }
  // What the system says of the device at `path`, the bridge's own path
  // for it; nothing found when the bridge has no such account.
  virtual BridgeDeviceFacts DeviceFacts(const std::string& path) const {
    (void)path;
    return {};
  }
  // True when this bridge's arrivals and removals are the window system's own
  // device notifications, which a window registered for them receives
  // directly; its hot-plug source then serves only programs without one.
  virtual bool SystemNotifications() const { return false; }
  // Runs when the program ends, after a failure too (the simulator writes its
  // dumps here). False with `error` set when that fails.
  virtual bool Finish(std::string& error) {
    (void)error;
    return true;
  }
};

}  // namespace stelvane
