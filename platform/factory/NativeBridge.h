#pragma once
// This platform's real USB bridge: libusb on Linux, the bridge library on
// Windows. Each platform's bridge library defines MakeNativeBridge once; a
// build without one links the stand-in that says so.
#include <memory>
#include <string>

#include "port/Clock.h"
#include "port/BridgeBackend.h"

namespace stelvane {

// Null with `error` set (in plain words, with what to do) when no bridge can
// work here at all. A bridge with no device attached is not an error.
std::unique_ptr<IBridgeBackend> MakeNativeBridge(IClock& clock, std::string& error);

}  // namespace stelvane
