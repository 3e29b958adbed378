#pragma once
// What sysfs says of a USB device at a bus path ("1-4.2"): the kernel drivers
// bound to its interfaces, the ports they made, and whether this user may
// open its device node.
#include <string>

#include "port/BridgeBackend.h"

namespace stelvane::usb {

// Read under /sys/bus/usb/devices, or STELVANE_SYSFS_USB when set (a check
// of another tree); nothing found off Linux or for a path that is no sysfs
// name.
BridgeDeviceFacts ReadSysfsFacts(const std::string& path);

}  // namespace stelvane::usb
