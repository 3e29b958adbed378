// The Windows bridge for the factory: the bridge library by ordinal, with
// device notifications from a message-only window.
#include <windows.h>

#include <functional>
#include <mutex>

#include "link/DeviceLock.h"
#include "link/DeviceScan.h"
#include "platform/factory/NativeBridge.h"
#include "platform/win32/BridgeLibrary.h"
#include "platform/win32/DeviceNotifications.h"

namespace stelvane {

namespace {

class LibraryBackend final : public IBridgeBackend {
 public:
  explicit LibraryBackend(std::unique_ptr<win32::BridgeLibrary> library)
      : library_(std::move(library)),
        description_("the USB bridge library " + library_->Path() + ", " + win32::LibraryVersion(library_->Path())) {
    // Windows sleeps in steps of its timer period, 15.6 ms unless asked:
    // with 1 ms the library's waits and the idle loop of the command line
    // keep to the millisecond.
    timeBeginPeriod(1);
  }
  ~LibraryBackend() override { timeEndPeriod(1); }

  IUsbBridge& Bridge() override { return *library_; }
  std::string Description() const override { return description_; }
  bool Simulated() const override { return false; }
  bool SystemNotifications() const override { return true; }
  std::string AccessProblem() override;
  void SetNotifySink(NotifySink sink) override { notifications_.SetNotifySink(std::move(sink)); }
  void Poll() override { notifications_.Poll(); }

 private:
  std::unique_ptr<win32::BridgeLibrary> library_;
  std::string description_;
  win32::DeviceNotifications notifications_;
  DeviceLock lock_;
};

// The library says only that an open failed, not why: a box that is listed
// but that no open reaches is held by another program or lacks its driver.
std::string LibraryBackend::AccessProblem() {
  IUsbBridge& bridge = *library_;
  // Every call into the library holds a lock, as a link's calls do.
  auto locked = [this](const std::function<BridgeStatus()>& call) {
    std::lock_guard<DeviceLock> hold(lock_);
    return call();
  };
  DeviceScan scan(bridge, locked);
  std::uint32_t count = 0;
  if (scan.Count(count) != kBridgeOk) return {};
  bool listed = false;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (!scan.IsBox(i)) continue;
    listed = true;
    DeviceHandle handle = kNoHandle;
    if (locked([&] { return bridge.Open(i, handle); }) == kBridgeOk) {
      locked([&] { return bridge.Close(handle); });
      return {};
    }
  }
  if (!listed) return {};
  return "A program box is attached, but it could not be opened: another program may be using it, "
         "or its driver is not installed. Close every other program that uses the box, then unplug it "
         "and plug it in again; if it still cannot be opened, install the box's USB driver again.";
}

}  // namespace

std::unique_ptr<IBridgeBackend> MakeNativeBridge(IClock& /*clock*/, std::string& error) {
  auto library = win32::BridgeLibrary::Load(error);
  if (!library) return nullptr;
  return std::make_unique<LibraryBackend>(std::move(library));
}

}  // namespace stelvane
