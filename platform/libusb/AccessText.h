#pragma once
// What the bridge says on Linux of a program box it could not open: the
// remedy is Linux's own (a udev rule, a serial port held by another program).
#include <string>

#include "link/usb/UsbTransport.h"

namespace stelvane::usb {

// The text for a box at `path` that could not be opened with `error`: Access
// gives PermissionText, anything else InUseText.
std::string LinuxAccessText(UsbError error, const std::string& path);
// The text for a box at `path` this user may not open.
std::string PermissionText(const std::string& path);
// The text for a box at `path` that another program holds.
std::string InUseText(const std::string& path);

}  // namespace stelvane::usb
