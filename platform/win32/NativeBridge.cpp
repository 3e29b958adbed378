// The Windows bridge for the factory: the bridge library by ordinal, with
// device notifications from a message-only window.
#include <windows.h>

#include "platform/factory/NativeBridge.h"
#include "platform/win32/BridgeLibrary.h"
#include "platform/win32/DeviceNotifications.h"

namespace stelvane {

namespace {

class LibraryBackend final : public IBridgeBackend {
 public:
  explicit LibraryBackend(std::unique_ptr<win32::BridgeLibrary> library)
      : library_(std::move(library)) {
    // Windows sleeps in steps of its timer period, 15.6 ms unless asked:
    // with 1 ms the library's waits and the idle loop of the command line
    // keep to the millisecond.
    timeBeginPeriod(1);
  }
  ~LibraryBackend() override { timeEndPeriod(1); }

  IUsbBridge& Bridge() override { return *library_; }
  std::string Description() const override { return "the USB bridge library " + library_->Path(); }
  bool Simulated() const override { return false; }
  bool SystemNotifications() const override { return true; }
  void SetNotifySink(NotifySink sink) override { notifications_.SetNotifySink(std::move(sink)); }
  void Poll() override { notifications_.Poll(); }

 private:
  std::unique_ptr<win32::BridgeLibrary> library_;
  win32::DeviceNotifications notifications_;
};

}  // namespace

std::unique_ptr<IBridgeBackend> MakeNativeBridge(IClock& /*clock*/, std::string& error) {
  auto library = win32::BridgeLibrary::Load(error);
  if (!library) return nullptr;
  return std::make_unique<LibraryBackend>(std::move(library));
}

}  // namespace stelvane
