// devices: every device the bridge lists, and whether it can be opened.
#include <cstring>

#include "cli/Commands.h"
#include "cli/Session.h"

namespace stelvane::cli {

namespace {

std::string ProductText(IUsbBridge& bridge, std::uint32_t index, std::uint32_t selector) {
  ProductString s{};
  if (bridge.GetProductString(index, s, selector) != kBridgeOk) return "?";
  return std::string(s.data(), strnlen(s.data(), s.size()));
}

}  // namespace

Status RunDevices(const Options& options, Console& console) {
  Session session(options, console);
  IUsbBridge& bridge = session.Bridge();
  std::uint32_t count = 0;
  if (const BridgeStatus s = bridge.GetNumDevices(count); s != kBridgeOk) {
    console.Error("the bridge cannot list its devices: " + std::string(BridgeStatusText(s)) + ".");
    return session.Finish(Status::Failed);
  }
  if (count == 0) {
    console.Error(session.Connection().Simulated()
                      ? "no bridge device found."
                      : "no bridge device found. Plug the box in, or use --simulate to list the "
                        "built-in simulator's devices.");
    return session.Finish(Status::Failed);
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    std::string line = "device " + std::to_string(i) + ": vid " + ProductText(bridge, i, kProductVid) +
                       " pid " + ProductText(bridge, i, kProductPid) + ", \"" +
                       ProductText(bridge, i, kProductDescription) + "\", path " +
                       ProductText(bridge, i, kProductLinkName) + ", ";
    // Opening is the only way to learn whether another program holds the
    // device; the handle is given back at once.
    DeviceHandle h = kNoHandle;
    const BridgeStatus s = bridge.Open(i, h);
    if (s == kBridgeOk) {
      bridge.Close(h);
      line += "can be opened";
    } else {
      line += "cannot be opened: " + std::string(BridgeStatusText(s));
    }
    console.Result(line);
  }
  if (const std::string problem = session.Connection().AccessProblem(); !problem.empty()) {
    console.Error(problem);
  }
  return session.Finish(Status::Ok);
}

}  // namespace stelvane::cli
