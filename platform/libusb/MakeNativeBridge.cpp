// This platform's real bridge: the box reached through libusb.
#include "platform/factory/NativeBridge.h"
#include "platform/libusb/LibusbTransport.h"
#include "platform/libusb/NativeUsbBridge.h"

namespace stelvane {

std::unique_ptr<IBridgeBackend> MakeNativeBridge(IClock&, std::string& error) {
  auto transport = usb::MakeLibusbTransport(error);
  if (!transport) return nullptr;
  return std::make_unique<usb::NativeUsbBridge>(std::move(transport));
}

}  // namespace stelvane
