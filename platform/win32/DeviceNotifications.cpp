/*
 * Receives device arrivals and removals through a message-only window and passes them to a sink.
 * The window procedure finds its object through the window's user data and only queues a copy of
 * each record; Poll takes in the messages, then delivers the queue, so the sink is not called from
 * inside the procedure.
 */
#include "platform/win32/DeviceNotifications.h"

#include <windows.h>
#include <dbt.h>

#include <cstring>

#include "link/Notification.h"

namespace stelvane::win32 {

namespace {

constexpr char kClassName[] = "StelvaneDeviceNotifications";

LRESULT CALLBACK NotifyProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DEVICECHANGE &&
      (wParam == DBT_DEVICEARRIVAL || wParam == DBT_DEVICEREMOVECOMPLETE)) {
    auto* self = reinterpret_cast<DeviceNotifications*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    // Null until SetNotifySink has stored the pointer, which is after the window's creation
    // messages.
    if (self != nullptr) {
      self->Queue(static_cast<std::uint32_t>(wParam),
                  CopyBroadcastRecord(reinterpret_cast<const void*>(lParam)));
    }
    return TRUE;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

std::vector<std::uint8_t> CopyBroadcastRecord(const void* header) {
  if (header == nullptr) return {};
  const auto* h = static_cast<const DEV_BROADCAST_HDR*>(header);
  // A stated size of 32 copies 32 bytes; a stated 4 is raised to the header's 12.
  const std::size_t size = h->dbch_size < sizeof(DEV_BROADCAST_HDR) ? sizeof(DEV_BROADCAST_HDR)
                                                                      : h->dbch_size;
  const auto* bytes = static_cast<const std::uint8_t*>(header);
  return std::vector<std::uint8_t>(bytes, bytes + size);
}

DeviceNotifications::~DeviceNotifications() {
  // Unregistered first, while the window it names still exists. DestroyWindow works only on the
  // thread that created the window.
  if (registration_ != nullptr) UnregisterDeviceNotification(registration_);
  if (window_ != nullptr) DestroyWindow(static_cast<HWND>(window_));
}

void DeviceNotifications::SetNotifySink(NotifySink sink) {
  sink_ = std::move(sink);
  // Later calls only replace the sink. With an empty one the window stays, and Poll drops what
  // arrives.
  if (!sink_ || window_ != nullptr) return;

  HINSTANCE instance = GetModuleHandleA(nullptr);
  WNDCLASSA cls{};
  cls.lpfnWndProc = NotifyProc;
  cls.hInstance = instance;
  cls.lpszClassName = kClassName;
  RegisterClassA(&cls);  // fails harmlessly when a second source registers it again
  HWND window = CreateWindowExA(0, kClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                instance, nullptr);
  if (window == nullptr) return;
  SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  window_ = window;

  // The filter is the bridge class's 32-byte record in its 8-bit-text form,
  // which an ANSI window also receives its notifications in.
  NotifyFilter filter = MakeBridgeNotifyFilter();
  registration_ = RegisterDeviceNotificationA(window, filter.data(), DEVICE_NOTIFY_WINDOW_HANDLE);
}

void DeviceNotifications::Queue(std::uint32_t event, std::vector<std::uint8_t> record) {
  pending_.emplace_back(event, std::move(record));
}

void DeviceNotifications::Poll() {
  if (window_ != nullptr) {
    // The system sends the notifications; they are taken in while this
    // thread looks at its queue.
    MSG msg;
    while (PeekMessageA(&msg, static_cast<HWND>(window_), 0, 0, PM_REMOVE)) {
      DispatchMessageA(&msg);
    }
  }
  while (!pending_.empty()) {
    // Taken off the queue before the sink runs, so a sink that calls Queue or Poll finds it
    // consistent.
    auto [event, record] = std::move(pending_.front());
    pending_.pop_front();
    if (sink_) sink_(event, std::move(record));
  }
}

}  // namespace stelvane::win32
