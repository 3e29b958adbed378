// This platform's real bridge: the box reached through libusb.
#include "platform/factory/NativeBridge.h"
#include "platform/libusb/AccessText.h"
#include "platform/libusb/LibusbApi.h"
#include "platform/libusb/LibusbTransport.h"
#include "platform/libusb/SysfsFacts.h"
#include "link/usb/NativeUsbBridge.h"

namespace stelvane {

namespace {

// The bridge as it is, named by the libusb it runs on: a report from a user
// then says which library and version met their box.
class LibusbBackend final : public IBridgeBackend {
 public:
  LibusbBackend(std::unique_ptr<IBridgeBackend> bridge, std::string description)
      : bridge_(std::move(bridge)), description_(std::move(description)) {}

  IUsbBridge& Bridge() override { return bridge_->Bridge(); }
  std::string Description() const override { return description_; }
  bool Simulated() const override { return false; }
  std::string AccessProblem() override { return bridge_->AccessProblem(); }
  BridgeDeviceFacts DeviceFacts(const std::string& path) const override { return usb::ReadSysfsFacts(path); }
  bool SystemNotifications() const override { return bridge_->SystemNotifications(); }
  bool Finish(std::string& error) override { return bridge_->Finish(error); }
  void SetNotifySink(NotifySink sink) override { bridge_->SetNotifySink(std::move(sink)); }
  void Poll() override { bridge_->Poll(); }

 private:
  std::unique_ptr<IBridgeBackend> bridge_;
  std::string description_;
};

}  // namespace

std::unique_ptr<IBridgeBackend> MakeNativeBridge(IClock&, std::string& error) {
  auto transport = usb::MakeLibusbTransport(error);
  if (!transport) return nullptr;
  return std::make_unique<LibusbBackend>(std::make_unique<usb::NativeUsbBridge>(std::move(transport), usb::LinuxAccessText),
                                         usb::LibusbVersionText());
}

NativeBridgeCheck CheckNativeBridge(const std::string&) {
  // libusb needs no file of its own beside the program: only its absence
  // stops the bridge, and the package manager brings it.
  return {{}, false, "install the USB library (sudo apt-get install libusb-1.0-0) and run stelvane doctor again"};
}

}  // namespace stelvane
