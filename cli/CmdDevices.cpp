// devices: every device the bridge lists, and whether the program box among
// them can be opened.
#include "cli/Commands.h"
#include "session/Session.h"
#include "link/DeviceScan.h"

namespace stelvane::cli {

using session::Session;

Status RunDevices(const Options& options, Console& console) {
  Session session(options, console);
  IUsbBridge& bridge = session.Bridge();
  DeviceScan scan(bridge);
  std::uint32_t count = 0;
  if (const BridgeStatus s = scan.Count(count); s != kBridgeOk) {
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
    // A device's own texts are shown escaped, so that what it calls itself
    // cannot move the cursor, clear the terminal or forge a line of this
    // listing.
    std::string line = "device " + std::to_string(i) + ": vid " + scan.TextOr(i, kProductVid, "?") + " pid " +
                       scan.TextOr(i, kProductPid, "?") + ", ";
    // Another device of the bridge's vendor (a USB-serial adapter, say) may
    // be in use by another program: it is neither opened nor asked anything.
    if (!scan.IsBox(i)) {
      console.Result(line + "path " + scan.TextOr(i, kProductLinkName, "?") + ", not a program box");
      continue;
    }
    // The selector first: it is what a user with several boxes needs.
    const std::string path = scan.TextOr(i, kProductLinkName, "?");
    line += "\"" + scan.TextOr(i, kProductDescription, "?") + "\", path " + path + ", serial " +
            scan.TextOr(i, kProductSerialNumber, "?") + ", --device " + path + ", ";
    // Opening is the only way to learn whether another program holds the
    // box; the handle is given back at once.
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
