#pragma once
// The USB bridge port served in-process by simulated devices: the program box
// (application, bootloader and the ESC behind it) and any other bridge devices
// the configuration lists.
//
// Time: replies are stamped with the moment they may be seen, taken from the
// clock port. Reads wait for them with the clock's Sleep, up to the read
// time-out; CheckRxQueue counts only bytes whose moment has come. With a
// virtual clock every wait is instant.
//
// Hot-plug: removal and arrival notifications are queued and handed to the
// notification sink only inside Poll(), never inside one of the bridge's eight
// operations, so a front end may search for the box from its handler without
// re-entering the simulator. A timed event (the box coming back after a
// replug) takes effect at the first call of any kind once its moment has
// passed; its arrival notification then waits for the next Poll(). Front ends
// call Poll() from their event loop (a short timer), tests whenever they want
// the notifications.
//
// Restarts of the box between its application and its bootloader keep the
// device at its index and its handles usable, and send no notification.
// A removal makes every handle of the device invalid for good, also after the
// device returns.
//
// Several boxes (SimConfig::perBox) each play their own world: their own ESCs,
// timing, faults (counted in the writes that box receives) and dumps. The
// bridge may be used from several threads at once, each controller on its
// own box: every operation holds the bridge's lock, except while a read
// sleeps for its reply.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "port/Clock.h"
#include "box_update/FlashLayout.h"
#include "port/HotPlug.h"
#include "port/UsbBridge.h"
#include "sim/SimBox.h"
#include "sim/SimConfig.h"

namespace stelvane::sim {

class SimBridge final : public IUsbBridge, public IHotPlugSource {
 public:
  // `flash` is the box's flash at start; without one the flash is erased
  // apart from the bootloader's pages. `config.signature`, when set, is then
  // written over it; unset, a fresh flash gets the validation signature.
  SimBridge(IClock& clock, SimConfig config, const FlashImage* flash = nullptr);

  BridgeStatus GetNumDevices(std::uint32_t& count) override;
  BridgeStatus GetProductString(std::uint32_t index, ProductString& out,
                                std::uint32_t selector) override;
  BridgeStatus Open(std::uint32_t index, DeviceHandle& handle) override;
  BridgeStatus OpenPath(std::string_view path, DeviceHandle& handle) override;
  BridgeStatus Close(DeviceHandle handle) override;
  BridgeStatus Read(DeviceHandle handle, std::span<std::uint8_t> buffer,
                    std::uint32_t& bytesRead) override;
  BridgeStatus Write(DeviceHandle handle, std::span<const std::uint8_t> buffer,
                     std::uint32_t& bytesWritten) override;
  BridgeStatus SetTimeouts(std::uint32_t readMs, std::uint32_t writeMs) override;
  BridgeStatus CheckRxQueue(DeviceHandle handle, std::uint32_t& bytesInQueue,
                            std::uint32_t& queueStatus) override;

  void SetNotifySink(NotifySink sink) override {
    const std::lock_guard<std::mutex> hold(mutex_);
    sink_ = std::move(sink);
  }
  // Applies timed events whose moment has come and delivers the queued
  // notifications, oldest first.
  void Poll() override;

  // Scripted hot-plug of box `box` (from 0; the first by default), as the
  // faults do it, for tests and demos. Unplug removes it for good; Replug
  // removes it when present and brings it back `afterMs` from now.
  void Unplug(std::size_t box = 0);
  void Replug(std::uint32_t afterMs, std::size_t box = 0);

  // Box `box` (from 0) of the configuration, or nullptr when it lists fewer.
  SimBox* Box(std::size_t box = 0);
  // Write calls the boxes received, all of them together.
  std::uint32_t WriteCalls() const;
  // The interface path of configured device `slot` (also selector 2's text).
  std::string DevicePath(std::size_t slot) const;

  // Writes the dumps the configuration names (esc-out, flash-out). Front ends
  // call it when the program ends, after a failure too. False with `error`
  // set when a file cannot be written.
  bool WriteDumps(std::string& error) const;

 private:
  struct QueuedByte {
    std::uint64_t readyAt;
    std::uint8_t value;
  };
  struct Device {
    SimDeviceInfo info;
    const SimConfig* config = nullptr;  // the world this box plays
    std::unique_ptr<SimBox> box;  // null: a device that never answers
    bool present = true;
    bool returning = false;  // absent, and back at `returnsAt`
    std::uint64_t returnsAt = 0;
    std::deque<QueuedByte> rx;
    std::uint64_t busyUntil = 0;
    bool failNextRead = false;
    bool refuseNextOpen = false;
    std::uint32_t writeCalls = 0;  // the faults count these
    std::uint32_t flakyState = 0;
  };

  // Time on the far side of the cable, from the clock port, made monotonic
  // and wide; also brings back a replugged device once its moment has come.
  std::uint64_t Now();
  Device* PresentDevice(std::uint32_t index);
  // Opens `d` (null: not found); under mutex_.
  BridgeStatus OpenDevice(Device* d, DeviceHandle& handle);
  Device* DeviceOf(DeviceHandle handle);
  void Remove(std::size_t slot);
  void Arrive(std::size_t slot);
  void ScheduleReplies(Device& d, const std::vector<SimReply>& replies, bool late,
                       std::uint64_t now);
  std::uint32_t ReadyBytes(const Device& d, std::uint64_t now) const;
  static std::uint32_t NextFlakyDraw(Device& d);  // 0 to 99
  std::size_t BoxSlot(std::size_t box) const;

  IClock& clock_;
  SimConfig config_;
  std::vector<Device> devices_;
  std::map<DeviceHandle, std::size_t> handles_;  // handle to device slot
  DeviceHandle nextHandle_ = 0x5100;
  std::uint32_t readTimeoutMs_ = 1000;
  std::uint32_t lastTick_ = 0;
  std::uint64_t now_ = 0;
  NotifySink sink_;
  mutable std::mutex mutex_;
  std::deque<std::pair<std::uint32_t, std::size_t>> pendingNotifications_;  // event, slot
};

// Builds the bridge of a parsed configuration, loading `flash-in` when it
// names a file (at most 64,512 bytes; a shorter file leaves the rest erased).
// Null with `error` set when the file cannot be read or is too long.
std::unique_ptr<SimBridge> MakeSimBridge(IClock& clock, const SimConfig& config,
                                         std::string& error);

}  // namespace stelvane::sim
