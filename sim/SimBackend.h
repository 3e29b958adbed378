#pragma once
// The simulator as the bridge factory hands it out: the bridge, its hot-plug
// source and the dumps written when the program ends.
#include <memory>
#include <string>
#include <string_view>

#include "port/Clock.h"
#include "port/BridgeBackend.h"

namespace stelvane::sim {

// Builds the simulated world of a --simulate text. Null with `error` set when
// the text is malformed, `flash-in` is not a usable image, or a dump path
// cannot be written: all found before any device is touched.
std::unique_ptr<IBridgeBackend> MakeSimBackend(IClock& clock, std::string_view text,
                                               std::string& error);

}  // namespace stelvane::sim
