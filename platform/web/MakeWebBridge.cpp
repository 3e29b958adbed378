// The page's real bridge: the box reached over WebUSB, under the same bridge
// rules as on Linux, with the transport's events handled inside the bridge's
// calls, as a page has no threads.
#include "platform/factory/NativeBridge.h"
#include "link/usb/NativeUsbBridge.h"
#include "platform/web/WebUsbTransport.h"

namespace stelvane {

std::unique_ptr<IBridgeBackend> MakeNativeBridge(IClock&, std::string& error) {
  if (!web::WebUsbAvailable(error)) return nullptr;
  return std::make_unique<usb::NativeUsbBridge>(std::make_unique<web::WebUsbTransport>(), web::WebAccessText,
                                                usb::EventMode::InCalls);
}

}  // namespace stelvane
