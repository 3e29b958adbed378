#pragma once
// The USB transport over libusb-1.0. Deliberately thin: every rule of the
// bridge lives above it, in NativeUsbBridge.
#include <memory>
#include <string>

#include "link/usb/UsbTransport.h"

namespace stelvane::usb {

enum class HotPlugWatch {
  Callbacks,  // libusb's hot-plug callbacks where it has them, else polling
  Polling,    // the device list compared every half second
};

// Null with `error` set when libusb cannot start here.
std::unique_ptr<IUsbTransport> MakeLibusbTransport(std::string& error,
                                                   HotPlugWatch watch = HotPlugWatch::Callbacks);

}  // namespace stelvane::usb
