#pragma once
#include <string>

namespace stelvane {

// The running executable's full path, links resolved, however long it is.
// Every front end finds itself here, so that all of them keep
// "Firmware.cfg" in the same place.
std::string SelfExecutablePath();

}  // namespace stelvane
