#pragma once
// The one place where a front end gets its bridge: the built-in simulator when
// asked for with a --simulate text, otherwise this platform's real USB bridge;
// wrapped in the call tracer when asked. Front ends name no concrete bridge.
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>

#include "port/Clock.h"
#include "port/BridgeBackend.h"

namespace stelvane {

struct BridgeRequest {
  // The text after --simulate (empty for the default world); unset for the
  // real bridge.
  std::optional<std::string> simulate;
  // Every bridge call with its bytes to `traceOut` (standard error when null).
  bool trace = false;
  std::ostream* traceOut = nullptr;
  // The box to use (--device): its path on the bus or its serial number;
  // empty for the first box that opens. See link/SelectingBridge.h.
  std::string device;
};

class BridgeConnection {
 public:
  virtual ~BridgeConnection() = default;
  // The bridge to hand to the controller (traced when asked).
  virtual IUsbBridge& Bridge() = 0;
  virtual IHotPlugSource& HotPlug() = 0;
  virtual bool Simulated() const = 0;
  virtual std::string Description() const = 0;
  virtual std::string AccessProblem() = 0;
  // See IBridgeBackend::DeviceFacts.
  virtual BridgeDeviceFacts DeviceFacts(const std::string& path) const = 0;
  // See IBridgeBackend::SystemNotifications.
  virtual bool SystemNotifications() const = 0;
  // Flushes the trace and runs the bridge's own ending (the simulator's
  // dumps). Safe to call more than once; only the first call does anything.
  virtual bool Finish(std::string& error) = 0;
};

enum class BridgeProblem {
  None,
  BadRequest,   // the --simulate text is malformed or names an unusable file
  Unavailable,  // no bridge can work here (USB cannot be initialised, ...)
};

struct BridgeResult {
  std::unique_ptr<BridgeConnection> connection;  // null unless problem is None
  BridgeProblem problem = BridgeProblem::None;
  std::string message;  // why there is no bridge, in plain words
};

BridgeResult OpenBridge(const BridgeRequest& request, IClock& clock);

}  // namespace stelvane
