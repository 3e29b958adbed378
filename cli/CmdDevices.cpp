// devices: every device the bridge lists, and whether the program box among
// them can be opened.
#include <cstring>

#include "app/VXDlg.h"
#include "cli/Commands.h"
#include "cli/Session.h"

namespace stelvane::cli {

namespace {

// A device's own text with its control characters taken out, so that what a
// device calls itself cannot move the cursor, clear the terminal or forge a
// line of this listing.
std::string ProductText(IUsbBridge& bridge, std::uint32_t index, std::uint32_t selector) {
  ProductString s{};
  if (bridge.GetProductString(index, s, selector) != kBridgeOk) return "?";
  std::string text;
  for (const char c : std::string_view(s.data(), strnlen(s.data(), s.size()))) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u != 0x7F) text += c;
  }
  return text;
}

// As the device search compares them: upper-cased, in full.
bool IsBox(const std::string& vid, const std::string& pid) {
  return IsBoxId(vid, kBoxVendorId) && IsBoxId(pid, kBoxProductId);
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
    const std::string vid = ProductText(bridge, i, kProductVid);
    const std::string pid = ProductText(bridge, i, kProductPid);
    std::string line = "device " + std::to_string(i) + ": vid " + vid + " pid " + pid + ", ";
    // Another device of the bridge's vendor (a USB-serial adapter, say) may
    // be in use by another program: it is neither opened nor asked anything.
    if (!IsBox(vid, pid)) {
      console.Result(line + "path " + ProductText(bridge, i, kProductLinkName) + ", not a program box");
      continue;
    }
    // The selector first: it is what a user with several boxes needs.
    const std::string path = ProductText(bridge, i, kProductLinkName);
    line += "\"" + ProductText(bridge, i, kProductDescription) + "\", path " + path + ", serial " +
            ProductText(bridge, i, kProductSerialNumber) + ", --device " + path + ", ";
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
