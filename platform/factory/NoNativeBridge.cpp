// The stand-in for builds without a real USB bridge.
#include "platform/factory/NativeBridge.h"

namespace stelvane {

std::unique_ptr<IBridgeBackend> MakeNativeBridge(IClock&, std::string& error) {
  error =
      "this build has no USB bridge, so it cannot reach a real program box.\n"
      "Use --simulate to run on the built-in simulator.";
  return nullptr;
}

NativeBridgeCheck CheckNativeBridge(const std::string&) {
  return {{}, false, "install the USB library (sudo apt-get install libusb-1.0-0) and run stelvane doctor again"};
}

}  // namespace stelvane
