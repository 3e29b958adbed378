/*
 * Serves the USB bridge interface from simulated devices. Calls that depend on time take the mutex
 * and run Now(), which brings devices back and moves the benches on. Write feeds a box and
 * ScheduleReplies stamps its reply bytes with the time they become ready; Read and CheckRxQueue go
 * by those stamps. Remove and Arrive queue notifications, which Poll passes to the sink. A device
 * keeps its slot in devices_ while unplugged, and handles map to slots.
 */
#include "sim/SimBridge.h"

#include <algorithm>

#include "port/WindowSystem.h"
#include "box_update/ValidationSignature.h"
#include "link/Notification.h"
#include "sim/SimFiles.h"

namespace stelvane::sim {

SimBridge::SimBridge(IClock& clock, SimConfig config, const FlashImage* flash)
    : clock_(clock), config_(std::move(config)) {
  std::size_t boxes = 0;
  for (const SimDeviceInfo& info : config_.devices) {
    Device d;
    d.info = info;
    // Points into this object's own config_, as does the perBox pointer below, so config_ must
    // stay in place and perBox must not be resized while the devices exist.
    d.config = &config_;
    if (info.isBox) {
      // Settings go by order among the boxes, not by slot. With one perBox entry and the devices
      // other, box, box, the box in slot 1 gets the entry and the one in slot 2 the common
      // settings.
      if (boxes < config_.perBox.size()) d.config = &config_.perBox[boxes];
      ++boxes;
      const SimConfig& c = *d.config;
      FlashImage start = flash ? *flash : FreshFlash();
      // A configured signature wins over everything. Otherwise a supplied image keeps the one it
      // holds, and a fresh flash gets the valid one so that the box starts in its application.
      if (c.signature) {
        StoreSignature(start, c.deviceCode, *c.signature);
      } else if (!flash) {
        StoreSignature(start, c.deviceCode, kValidationSignature);
      }
      d.box = std::make_unique<SimBox>(c, start);
    }
    d.flakyState = d.config->flakySeed;
    devices_.push_back(std::move(d));
  }
  lastTick_ = clock_.TickCount();
}

// Call with mutex_ held, as it changes devices and queues notifications. Adding up tick
// differences gives a 64-bit time that deadlines can be compared with. The clock is read before
// anything changes, so if it throws, the state is as before.
std::uint64_t SimBridge::Now() {
  const std::uint32_t tick = clock_.TickCount();
  now_ += TicksSince(lastTick_, tick);
  lastTick_ = tick;
  for (std::size_t slot = 0; slot < devices_.size(); ++slot) {
    Device& d = devices_[slot];
    if (!d.present && d.returning && d.returnsAt <= now_) Arrive(slot);
    if (d.box) d.box->Advance(now_);
  }
  return now_;
}

// The index counts present devices only, so it shifts when one is removed: with slot 1 of three
// gone, index 1 means slot 2.
SimBridge::Device* SimBridge::PresentDevice(std::uint32_t index) {
  for (Device& d : devices_) {
    if (!d.present) continue;
    if (index == 0) return &d;
    --index;
  }
  return nullptr;
}

SimBridge::Device* SimBridge::DeviceOf(DeviceHandle handle) {
  const auto it = handles_.find(handle);
  return it == handles_.end() ? nullptr : &devices_[it->second];
}

std::size_t SimBridge::BoxSlot(std::size_t box) const {
  for (std::size_t slot = 0; slot < devices_.size(); ++slot) {
    // `box` is counted down at boxes only, because && skips the decrement for other devices. Box 1
    // among box, other, box is slot 2. The size of devices_ stands for no such box.
    if (devices_[slot].box && box-- == 0) return slot;
  }
  return devices_.size();
}

SimBox* SimBridge::Box(std::size_t box) {
  const std::lock_guard<std::mutex> hold(mutex_);
  const std::size_t slot = BoxSlot(box);
  return slot < devices_.size() ? devices_[slot].box.get() : nullptr;
}

std::uint32_t SimBridge::WriteCalls() const {
  const std::lock_guard<std::mutex> hold(mutex_);
  std::uint32_t n = 0;
  for (const Device& d : devices_) n += d.writeCalls;
  return n;
}

std::string SimBridge::DevicePath(std::size_t slot) const {
  // Bus 1, a hub on port 1, the device on the hub's port: as a real USB
  // bridge names a device's place on the bus.
  return "1-1." + std::to_string(slot + 1);
}

// Dropping the handles makes later calls on them fail, even after the device has come back.
// `returning` is cleared here, so a caller that wants the device back must set it afterwards.
void SimBridge::Remove(std::size_t slot) {
  Device& d = devices_[slot];
  d.present = false;
  d.returning = false;
  d.rx.clear();
  d.failNextRead = false;
  std::erase_if(handles_, [slot](const auto& entry) { return entry.second == slot; });
  pendingNotifications_.emplace_back(kDeviceRemoveComplete, slot);
}

void SimBridge::Arrive(std::size_t slot) {
  Device& d = devices_[slot];
  d.present = true;
  d.returning = false;
  // The box object outlives the unplugging with its flash intact, so an update broken off by it
  // may leave the box in its bootloader now.
  if (d.box) d.box->PowerOn();
  pendingNotifications_.emplace_back(kDeviceArrival, slot);
}

void SimBridge::Poll() {
  std::unique_lock<std::mutex> hold(mutex_);
  Now();
  // The sink may call back into the bridge, which may queue more; take them
  // one at a time so those are delivered too, in order, and never hold the
  // lock while the sink runs.
  while (!pendingNotifications_.empty()) {
    // Event, sink and path are copied while the lock is held, since the queue and the sink may
    // change once it is released.
    const auto [event, slot] = pendingNotifications_.front();
    pendingNotifications_.pop_front();
    NotifySink sink = sink_;
    const std::string path = DevicePath(slot);
    hold.unlock();
    if (sink) sink(event, MakeNotifyRecord(kDeviceTypeInterface, kBridgeInterfaceGuid, path));
    hold.lock();
  }
}

void SimBridge::Unplug(std::size_t box) {
  const std::lock_guard<std::mutex> hold(mutex_);
  Now();
  const std::size_t slot = BoxSlot(box);
  if (slot < devices_.size() && devices_[slot].present) Remove(slot);
}

void SimBridge::Replug(std::uint32_t afterMs, std::size_t box) {
  const std::lock_guard<std::mutex> hold(mutex_);
  const std::uint64_t now = Now();
  const std::size_t slot = BoxSlot(box);
  if (slot == devices_.size()) return;
  if (devices_[slot].present) Remove(slot);
  // A box that is already away just gets a new time of return. It arrives at the first call of
  // Now() that finds this time reached, not by itself.
  devices_[slot].returning = true;
  devices_[slot].returnsAt = now + afterMs;
}

BridgeStatus SimBridge::GetNumDevices(std::uint32_t& count) {
  const std::lock_guard<std::mutex> hold(mutex_);
  Now();
  count = static_cast<std::uint32_t>(
      std::count_if(devices_.begin(), devices_.end(), [](const Device& d) { return d.present; }));
  return kBridgeOk;
}

BridgeStatus SimBridge::GetProductString(std::uint32_t index, ProductString& out,
                                         std::uint32_t selector) {
  const std::lock_guard<std::mutex> hold(mutex_);
  Now();
  const Device* d = PresentDevice(index);
  if (!d) return kBridgeDeviceNotFound;
  const std::size_t slot = static_cast<std::size_t>(d - devices_.data());
  switch (selector) {
    case kProductSerialNumber:
      // Numbered by slot, not by index, so slot 0 is SIM1001 and a device keeps its serial number
      // when others are unplugged.
      CopyProductString("SIM" + std::to_string(1000 + slot + 1), out);
      return kBridgeOk;
    case kProductDescription:
      CopyProductString(d->box ? "Program box (simulated)" : "Bridge device (simulated)", out);
      return kBridgeOk;
    case kProductLinkName:
      CopyProductString(DevicePath(slot), out);
      return kBridgeOk;
    case kProductVid:
      CopyProductString(d->info.vendor, out);
      return kBridgeOk;
    case kProductPid:
      CopyProductString(d->info.product, out);
      return kBridgeOk;
    default:
      return kBridgeInvalidParameter;
  }
}

BridgeStatus SimBridge::Open(std::uint32_t index, DeviceHandle& handle) {
  const std::lock_guard<std::mutex> hold(mutex_);
  Now();
  return OpenDevice(PresentDevice(index), handle);
}

BridgeStatus SimBridge::OpenPath(std::string_view path, DeviceHandle& handle) {
  const std::lock_guard<std::mutex> hold(mutex_);
  Now();
  for (std::size_t slot = 0; slot < devices_.size(); ++slot) {
    if (devices_[slot].present && DevicePath(slot) == path) return OpenDevice(&devices_[slot], handle);
  }
  return kBridgeDeviceNotFound;
}

BridgeStatus SimBridge::OpenDevice(Device* d, DeviceHandle& handle) {
  if (!d) return kBridgeDeviceNotFound;
  // The refusal is used up by one attempt, so the next open of the same box succeeds.
  if (d->box && d->refuseNextOpen) {
    d->refuseNextOpen = false;
    return kBridgeDeviceIoFailed;
  }
  handle = nextHandle_++;
  handles_[handle] = static_cast<std::size_t>(d - devices_.data());
  return kBridgeOk;
}

BridgeStatus SimBridge::Close(DeviceHandle handle) {
  const std::lock_guard<std::mutex> hold(mutex_);
  Now();
  // Unplugging has already dropped the handle, so closing it afterwards reports an invalid handle.
  return handles_.erase(handle) == 1 ? kBridgeOk : kBridgeInvalidHandle;
}

BridgeStatus SimBridge::SetTimeouts(std::uint32_t readMs, std::uint32_t /*writeMs*/) {
  // Writes never wait: the simulated box always takes a write at once.
  const std::lock_guard<std::mutex> hold(mutex_);
  readTimeoutMs_ = readMs;
  return kBridgeOk;
}

std::uint32_t SimBridge::ReadyBytes(const Device& d, std::uint64_t now) const {
  // Replies are queued in the order they leave the device, so the ready ones
  // are a prefix.
  std::uint32_t n = 0;
  for (const QueuedByte& q : d.rx) {
    if (q.readyAt > now) break;
    ++n;
  }
  return n;
}

BridgeStatus SimBridge::CheckRxQueue(DeviceHandle handle, std::uint32_t& bytesInQueue,
                                     std::uint32_t& queueStatus) {
  const std::lock_guard<std::mutex> hold(mutex_);
  const std::uint64_t now = Now();
  const Device* d = DeviceOf(handle);
  if (!d) return kBridgeInvalidHandle;
  bytesInQueue = ReadyBytes(*d, now);
  queueStatus = 0;
  return kBridgeOk;
}

BridgeStatus SimBridge::Read(DeviceHandle handle, std::span<std::uint8_t> buffer,
                             std::uint32_t& bytesRead) {
  bytesRead = 0;
  std::unique_lock<std::mutex> hold(mutex_);
  std::uint64_t now = Now();
  Device* d = DeviceOf(handle);
  if (!d) return kBridgeInvalidHandle;
  if (d->failNextRead) {
    d->failNextRead = false;
    return kBridgeReadError;
  }
  // The deadline is fixed at the start, and bytes that arrive do not extend it. On a time-out the
  // bytes read so far stay in the buffer and bytesRead tells how many.
  const std::uint64_t deadline = now + readTimeoutMs_;
  while (true) {
    while (bytesRead < buffer.size() && !d->rx.empty() && d->rx.front().readyAt <= now) {
      buffer[bytesRead++] = d->rx.front().value;
      d->rx.pop_front();
    }
    // Comes before the deadline test, so a read completed just at the deadline succeeds. An empty
    // buffer returns here at once.
    if (bytesRead == buffer.size()) return kBridgeOk;
    if (now >= deadline) return kBridgeReadTimedOut;
    std::uint64_t wake = deadline;
    // Any byte still queued is due after `now`, and so is the deadline, so the sleep below is
    // never zero or negative.
    if (!d->rx.empty()) wake = std::min(wake, d->rx.front().readyAt);
    // The wait is what stands for the cable: the far side's time passes here,
    // and other boxes are served meanwhile.
    hold.unlock();
    clock_.Sleep(static_cast<std::uint32_t>(wake - now));
    hold.lock();
    now = Now();
    // The device may have gone while the lock was given up.
    if (DeviceOf(handle) != d) return kBridgeInvalidHandle;
  }
}

BridgeStatus SimBridge::Write(DeviceHandle handle, std::span<const std::uint8_t> buffer,
                              std::uint32_t& bytesWritten) {
  bytesWritten = 0;
  const std::lock_guard<std::mutex> hold(mutex_);
  const std::uint64_t now = Now();
  const auto it = handles_.find(handle);
  if (it == handles_.end()) return kBridgeInvalidHandle;
  const std::size_t slot = it->second;
  Device& d = devices_[slot];
  if (!d.box) {
    bytesWritten = static_cast<std::uint32_t>(buffer.size());
    return kBridgeOk;
  }

  const SimConfig& c = *d.config;
  // Counted before the faults are looked up, so the first write is number 1. Writes that fail
  // count as well.
  ++d.writeCalls;
  std::vector<SimFaultKind> faults;
  for (const SimFault& f : c.faults) {
    if (f.atWrite == d.writeCalls) faults.push_back(f.kind);
  }
  if (c.flaky) {
    // One draw decides both faults, so a write gets at most one of them this way. With 10 percent
    // dropped and 20 late, 0 to 9 drops the reply, 10 to 29 delays it and 30 to 99 does neither.
    const std::uint32_t draw = NextFlakyDraw(d);
    if (draw < c.flakyDropPercent) {
      faults.push_back(SimFaultKind::DropReply);
    } else if (draw < c.flakyDropPercent + c.flakyLatePercent) {
      faults.push_back(SimFaultKind::LateReply);
    }
  }
  const auto has = [&faults](SimFaultKind k) {
    return std::find(faults.begin(), faults.end(), k) != faults.end();
  };

  BridgeStatus status = kBridgeOk;
  // A failed write never reaches the box and reports no bytes written. A dropped reply is
  // different: the box has carried out the command, and only its answer is lost.
  if (has(SimFaultKind::FailWrite)) {
    status = kBridgeWriteError;
  } else {
    std::vector<SimReply> replies = d.box->Receive(buffer);
    bytesWritten = static_cast<std::uint32_t>(buffer.size());
    if (has(SimFaultKind::DropReply)) replies.clear();
    if (has(SimFaultKind::CorruptReply)) {
      for (SimReply& r : replies) {
        if (r.bytes.empty()) continue;
        // Flipping the lowest bit turns a status of 0x00 into 0x01, so success reads as a refusal.
        r.bytes[0] ^= 0x01;
        break;
      }
    }
    ScheduleReplies(d, replies, has(SimFaultKind::LateReply), now);
  }
  if (has(SimFaultKind::FailRead)) d.failNextRead = true;
  // Remove below clears failNextRead but not this flag, so a box that is replugged by the same
  // write still refuses its first open.
  if (has(SimFaultKind::RefuseOpen)) d.refuseNextOpen = true;
  if (has(SimFaultKind::Unplug) || has(SimFaultKind::Replug)) Remove(slot);
  if (has(SimFaultKind::Replug)) {
    // Has to follow Remove, which resets `returning`. If both unplug and replug are set for one
    // write, the box comes back.
    d.returning = true;
    d.returnsAt = now + c.replugDelayMs;
  }
  return status;
}

void SimBridge::ScheduleReplies(Device& d, const std::vector<SimReply>& replies, bool late,
                                std::uint64_t now) {
  for (const SimReply& r : replies) {
    // The device answers its commands one after the other, so a reply never
    // overtakes the one before it.
    std::uint64_t at = std::max(now, d.busyUntil) + d.config->latencyMs + r.busyMs;
    if (late) {
      at += d.config->lateReplyMs;
      late = false;
    }
    d.busyUntil = at;
    for (std::uint8_t b : r.bytes) d.rx.push_back({at, b});
  }
}

std::uint32_t SimBridge::NextFlakyDraw(Device& d) {
  // A fixed linear congruential sequence: the same seed gives the same run.
  d.flakyState = d.flakyState * 1664525u + 1013904223u;
  // Gives 0 to 99, to be compared with percentages. The low bits are shifted out because in such a
  // sequence they repeat soonest.
  return (d.flakyState >> 16) % 100;
}

}  // namespace stelvane::sim
