#pragma once
// Device arrival and removal, as a bridge reports them to a front end. Every
// bridge that can see devices come and go (the simulator, the real USB
// bridges) is a hot-plug source: it queues what it observed, on whatever
// thread it observed it, and hands the records to the sink only inside
// Poll(), which the front end calls from its own event loop. The controller
// therefore always learns of a device change on the thread that runs it.
#include <cstdint>
#include <functional>
#include <vector>

namespace stelvane {

// Device-change events, as the window system numbers them.
inline constexpr std::uint32_t kDeviceArrival = 0x8000;
inline constexpr std::uint32_t kDeviceRemoveComplete = 0x8004;

// Receives kDeviceArrival or kDeviceRemoveComplete with the 32-byte (or
// longer) device-interface record of the bridge's class; see
// link/Notification.h for its layout and MakeNotifyRecord to build one.
using NotifySink = std::function<void(std::uint32_t event, std::vector<std::uint8_t> record)>;

class IHotPlugSource {
 public:
  virtual ~IHotPlugSource() = default;
  virtual void SetNotifySink(NotifySink sink) = 0;
  // Delivers the notifications queued since the last call, oldest first, on
  // the caller's thread. Cheap when nothing happened; front ends call it every
  // few tens of milliseconds.
  virtual void Poll() = 0;
};

}  // namespace stelvane
