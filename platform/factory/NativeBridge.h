#pragma once
// This platform's real USB bridge: libusb on Linux, the bridge library on
// Windows. Each platform's bridge library defines MakeNativeBridge once; a
// build without one links the stand-in that says so.
#include <memory>
#include <string>
#include <vector>

#include "port/Clock.h"
#include "port/BridgeBackend.h"

namespace stelvane {

// Null with `error` set (in plain words, with what to do) when no bridge can
// work here at all. A bridge with no device attached is not an error.
std::unique_ptr<IBridgeBackend> MakeNativeBridge(IClock& clock, std::string& error);

// What this platform's bridge says of itself for a check of the machine,
// before any bridge is opened (a bridge library that cannot load has no
// bridge to ask).
struct NativeBridgeCheck {
  std::vector<BridgeFinding> findings;
  // The findings say what keeps the bridge from working.
  bool problem = false;
  // The remedy when no bridge can work here.
  std::string noBridgeFix;
};
// `program`: this executable's full path.
NativeBridgeCheck CheckNativeBridge(const std::string& program);

}  // namespace stelvane
