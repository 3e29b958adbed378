#pragma once
// Arrival and removal of bridge devices for a program without a window of its
// own (the command line): a message-only window registered for the bridge's
// device-interface class collects the system's notifications, and Poll hands
// them to the sink on the thread that created it.
#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

#include "port/HotPlug.h"

namespace stelvane::win32 {

class DeviceNotifications final : public IHotPlugSource {
 public:
  DeviceNotifications() = default;
  ~DeviceNotifications() override;
  DeviceNotifications(const DeviceNotifications&) = delete;
  DeviceNotifications& operator=(const DeviceNotifications&) = delete;

  // The window and its registration are made with the first sink, on the
  // calling thread, which must then be the one that calls Poll. A failing
  // registration leaves the program without hot-plug, and nothing is said:
  // the device search still runs at every poll of the controller.
  void SetNotifySink(NotifySink sink) override;
  void Poll() override;

  // Called by the window procedure.
  void Queue(std::uint32_t event, std::vector<std::uint8_t> record);

 private:
  NotifySink sink_;
  void* window_ = nullptr;        // HWND
  void* registration_ = nullptr;  // HDEVNOTIFY
  std::deque<std::pair<std::uint32_t, std::vector<std::uint8_t>>> pending_;
};

// The record of a WM_DEVICECHANGE message's parameter, as many bytes as its
// header says (never fewer than the header itself); empty for a null one.
std::vector<std::uint8_t> CopyBroadcastRecord(const void* header);

}  // namespace stelvane::win32
