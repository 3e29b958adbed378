#pragma once
// Whether a program holds the device node that a kernel driver made for a USB
// device's interface (the serial port a USB-serial driver makes, say). Such a
// device is not taken from its driver: detaching the driver would pull the
// port from under that program.
#include <string>

namespace stelvane::usb {

// The first node under /dev of interface `interfaceNumber` (configuration 1)
// of the device at bus path `busPath` ("1-1.2") that some process has open,
// as "/dev/ttyUSB0"; empty when none is, or when no node exists. Only the
// processes whose open files this user may see are looked at.
std::string DriverNodeInUse(const std::string& busPath, int interfaceNumber);

}  // namespace stelvane::usb
