#pragma once
// A concrete bridge as a front end receives it: the eight operations, the
// hot-plug source that goes with them, and what the user should be told about
// it. Made by the bridge factory (platform/factory), never named by a front end.
#include <string>

#include "port/HotPlug.h"
#include "port/UsbBridge.h"

namespace stelvane {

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
