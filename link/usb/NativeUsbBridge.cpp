#include "link/usb/NativeUsbBridge.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "link/BoxIdentity.h"
#include "link/Notification.h"

namespace stelvane::usb {

namespace {

// How long the event thread may sleep in the transport before it looks at
// its stop flag again (Interrupt() cuts it short); in calls, how long a read
// without a time-out waits in the transport at a time.
constexpr std::uint32_t kEventWaitMs = 200;

std::string Hex4(std::uint16_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", value);
  return text;
}

BridgeStatus OpenStatus(UsbError e) {
  switch (e) {
    case UsbError::NoDevice: return kBridgeDeviceNotFound;
    case UsbError::Access: return kBridgeSystemErrorCode;
    default: return kBridgeDeviceIoFailed;
  }
}

}  // namespace

NativeUsbBridge::NativeUsbBridge(std::unique_ptr<IUsbTransport> transport, AccessTextFn accessText,
                                 EventMode mode)
    : transport_(std::move(transport)), mode_(mode), accessText_(accessText) {
  transport_->SetHotPlugHandler(
      [this](bool arrived, const std::string& path) { OnHotPlug(arrived, path); });
  if (mode_ == EventMode::OwnThread) events_ = std::thread([this] { EventLoop(); });
}

NativeUsbBridge::~NativeUsbBridge() {
  // Connections end while the event thread still runs: stopping a stream
  // needs it to complete the cancelled transfers.
  {
    std::lock_guard table(tableMutex_);
    handles_.clear();
  }
  decltype(open_) open;
  {
    std::lock_guard lock(mutex_);
    open.swap(open_);
  }
  for (auto& [path, c] : open) EndConnection(*c);
  if (!events_.joinable()) return;
  stop_ = true;
  transport_->Interrupt();
  events_.join();
}

void NativeUsbBridge::EventLoop() {
  while (!stop_) transport_->HandleEvents(kEventWaitMs);
}

void NativeUsbBridge::HandleReadyEvents() {
  if (mode_ == EventMode::InCalls) transport_->HandleEvents(0);
}

void NativeUsbBridge::OnHotPlug(bool arrived, const std::string& path) {
  std::lock_guard lock(mutex_);
  if (!arrived) {
    // Stale at once: a read waiting on this device returns now, and no
    // later operation reaches its link.
    if (const auto it = open_.find(path); it != open_.end()) {
      it->second->gone = true;
      it->second->received.notify_all();
    }
  }
  pending_.emplace_back(arrived ? kDeviceArrival : kDeviceRemoveComplete, path);
}

void NativeUsbBridge::OnReceive(Connection& c, std::span<const std::uint8_t> bytes, StreamEnd end) {
  std::lock_guard lock(mutex_);
  c.rx.insert(c.rx.end(), bytes.begin(), bytes.end());
  if (end != StreamEnd::None && !c.gone) {
    c.gone = true;
    // A device that stays attached but no longer delivers is reported as
    // removed, so that the front end searches again and a fresh open may
    // revive it. An unplug is reported by hot-plug already.
    if (end == StreamEnd::Failed) pending_.emplace_back(kDeviceRemoveComplete, c.path);
  }
  c.received.notify_all();
}

NativeUsbBridge::TableSizes NativeUsbBridge::Tables() {
  std::lock_guard table(tableMutex_);
  std::lock_guard lock(mutex_);
  return {handles_.size(), open_.size()};
}

void NativeUsbBridge::SetNotifySink(NotifySink sink) {
  std::lock_guard table(tableMutex_);
  sink_ = std::move(sink);
}

void NativeUsbBridge::Poll() {
  HandleReadyEvents();
  FreeRemovedLinks();
  NotifySink sink;
  {
    std::lock_guard table(tableMutex_);
    sink = sink_;
  }
  // One at a time and without locks: the handler may search for the box,
  // which calls back into the bridge.
  while (true) {
    std::pair<std::uint32_t, std::string> next;
    {
      std::lock_guard lock(mutex_);
      if (pending_.empty()) return;
      next = std::move(pending_.front());
      pending_.pop_front();
    }
    if (sink) sink(next.first, MakeNotifyRecord(kDeviceTypeInterface, kBridgeInterfaceGuid, next.second));
  }
}

void NativeUsbBridge::FreeRemovedLinks(const std::string& path) {
  std::vector<std::shared_ptr<Connection>> removed;
  {
    std::lock_guard lock(mutex_);
    for (auto it = open_.begin(); it != open_.end();) {
      if (it->second->gone && (path.empty() || it->first == path)) {
        removed.push_back(it->second);
        it = open_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& c : removed) {
    {
      // Unknown from now on, which every operation reports as a stale handle.
      std::lock_guard table(tableMutex_);
      if (const auto it = handles_.find(c->handle); it != handles_.end() && it->second == c) handles_.erase(it);
    }
    const std::shared_ptr<std::mutex> pathLock = PathLock(c->path);
    std::lock_guard hold(*pathLock);
    EndConnection(*c);
  }
}

void NativeUsbBridge::EndConnection(Connection& c) {
  std::lock_guard use(c.use);
  if (!c.link) return;
  bool gone;
  {
    std::lock_guard lock(mutex_);
    gone = c.gone;
    c.gone = true;
    c.received.notify_all();
  }
  if (!gone) c.link->ControlOut(kFlowRequest, kNotClearToSend, kControlTimeoutMs);
  c.link->StopReceive();
  c.link.reset();
}

std::shared_ptr<NativeUsbBridge::Connection> NativeUsbBridge::Find(DeviceHandle handle) {
  std::lock_guard table(tableMutex_);
  const auto it = handles_.find(handle);
  return it == handles_.end() ? nullptr : it->second;
}

std::shared_ptr<NativeUsbBridge::Connection> NativeUsbBridge::Live(DeviceHandle handle) {
  std::shared_ptr<Connection> c = Find(handle);
  if (!c) return nullptr;
  std::lock_guard lock(mutex_);
  return c->gone ? nullptr : c;
}

std::shared_ptr<std::mutex> NativeUsbBridge::PathLock(const std::string& path) {
  std::lock_guard table(tableMutex_);
  std::shared_ptr<std::mutex>& lock = pathLocks_[path];
  if (!lock) lock = std::make_shared<std::mutex>();
  return lock;
}

bool NativeUsbBridge::IsBox(const UsbDeviceInfo& d) {
  return d.vendorId == kBoxVendor && d.productId == kBoxProduct;
}

std::optional<UsbDeviceInfo> NativeUsbBridge::Listed(std::uint32_t index) {
  std::lock_guard table(tableMutex_);
  if (index >= listed_.size()) return std::nullopt;
  return listed_[index];
}

BridgeStatus NativeUsbBridge::GetNumDevices(std::uint32_t& count) {
  std::vector<UsbDeviceInfo> devices = transport_->ListDevices();
  count = static_cast<std::uint32_t>(devices.size());
  std::lock_guard table(tableMutex_);
  listed_ = std::move(devices);
  return kBridgeOk;
}

BridgeStatus NativeUsbBridge::GetProductString(std::uint32_t index, ProductString& out,
                                               std::uint32_t selector) {
  const std::optional<UsbDeviceInfo> d = Listed(index);
  if (!d) return kBridgeDeviceNotFound;
  switch (selector) {
    case kProductSerialNumber:
    case kProductDescription: {
      // Only the device itself knows these, and only the box is opened.
      if (!IsBox(*d)) return kBridgeFunctionNotSupported;
      UsbDeviceStrings strings;
      {
        const std::shared_ptr<std::mutex> pathLock = PathLock(d->path);
        std::lock_guard hold(*pathLock);
        if (transport_->ReadStrings(d->path, strings) != UsbError::None) return kBridgeDeviceIoFailed;
      }
      CopyProductString(selector == kProductSerialNumber ? strings.serial : strings.description, out);
      return kBridgeOk;
    }
    case kProductLinkName:
      CopyProductString(d->path, out);
      return kBridgeOk;
    case kProductVid:
      CopyProductString(Hex4(d->vendorId), out);
      return kBridgeOk;
    case kProductPid:
      CopyProductString(Hex4(d->productId), out);
      return kBridgeOk;
    default:
      return kBridgeInvalidParameter;
  }
}

BridgeStatus NativeUsbBridge::Open(std::uint32_t index, DeviceHandle& handle) {
  HandleReadyEvents();
  const std::optional<UsbDeviceInfo> d = Listed(index);
  if (!d || !IsBox(*d)) return kBridgeDeviceNotFound;
  return OpenBox(d->path, handle);
}

BridgeStatus NativeUsbBridge::OpenPath(std::string_view path, DeviceHandle& handle) {
  HandleReadyEvents();
  // Asked of the bus itself, so that no count of another thread comes
  // between the path and the device opened.
  for (const UsbDeviceInfo& d : transport_->ListDevices()) {
    if (d.path == path) return IsBox(d) ? OpenBox(d.path, handle) : kBridgeDeviceNotFound;
  }
  return kBridgeDeviceNotFound;
}

BridgeStatus NativeUsbBridge::OpenBox(const std::string& path, DeviceHandle& handle) {
  FreeRemovedLinks(path);
  const std::shared_ptr<std::mutex> pathLock = PathLock(path);
  std::lock_guard opening(*pathLock);

  std::shared_ptr<Connection> c;
  {
    std::lock_guard lock(mutex_);
    if (const auto it = open_.find(path); it != open_.end()) c = it->second;
  }
  if (!c) {
    UsbError error = UsbError::None;
    auto link = transport_->Open(path, error);
    if (!link) return OpenStatus(error);
    c = std::make_shared<Connection>();
    c->path = path;
    c->link = std::move(link);
    // Stale bytes from before this open would answer the wrong command.
    if (c->link->ControlOut(kFlowRequest, kFlushBuffers, kControlTimeoutMs) != UsbError::None) {
      return kBridgeDeviceIoFailed;
    }
    Connection* raw = c.get();
    if (c->link->StartReceive([this, raw](std::span<const std::uint8_t> bytes, StreamEnd end) {
          OnReceive(*raw, bytes, end);
        }) != UsbError::None) {
      return kBridgeDeviceIoFailed;
    }
    if (c->link->ControlOut(kFlowRequest, kClearToSend, kControlTimeoutMs) != UsbError::None) {
      c->link->StopReceive();
      return kBridgeDeviceIoFailed;
    }
    std::lock_guard lock(mutex_);
    open_[path] = c;
  }
  // Already ours: the new handle takes the connection over as it stands, so
  // that an exchange under way loses nothing; the old handle goes.
  std::lock_guard table(tableMutex_);
  handles_.erase(c->handle);
  handle = nextHandle_++;
  c->handle = handle;
  handles_[handle] = c;
  return kBridgeOk;
}

BridgeStatus NativeUsbBridge::Close(DeviceHandle handle) {
  HandleReadyEvents();
  std::shared_ptr<Connection> c = Find(handle);
  if (!c) return kBridgeInvalidHandle;
  // Under the path's lock, so that an open of the same box either takes the
  // connection over before or starts a fresh one after.
  const std::shared_ptr<std::mutex> pathLock = PathLock(c->path);
  std::lock_guard closing(*pathLock);
  {
    std::lock_guard table(tableMutex_);
    const auto it = handles_.find(handle);
    if (it == handles_.end() || it->second != c) return kBridgeInvalidHandle;
    handles_.erase(it);
  }
  bool gone;
  {
    std::lock_guard lock(mutex_);
    gone = c->gone;
    if (const auto o = open_.find(c->path); o != open_.end() && o->second == c) open_.erase(o);
  }
  EndConnection(*c);
  // Closing a handle of a removed device releases it, but tells the caller
  // the device was no longer there.
  return gone ? kBridgeInvalidHandle : kBridgeOk;
}

BridgeStatus NativeUsbBridge::SetTimeouts(std::uint32_t readMs, std::uint32_t writeMs) {
  readTimeoutMs_ = readMs;
  writeTimeoutMs_ = writeMs;
  return kBridgeOk;
}

BridgeStatus NativeUsbBridge::CheckRxQueue(DeviceHandle handle, std::uint32_t& bytesInQueue,
                                           std::uint32_t& queueStatus) {
  HandleReadyEvents();
  const std::shared_ptr<Connection> c = Find(handle);
  if (!c) return kBridgeInvalidHandle;
  std::lock_guard lock(mutex_);
  if (c->gone) return kBridgeInvalidHandle;
  bytesInQueue = static_cast<std::uint32_t>(c->rx.size());
  queueStatus = 0;
  return kBridgeOk;
}

BridgeStatus NativeUsbBridge::Read(DeviceHandle handle, std::span<std::uint8_t> buffer,
                                   std::uint32_t& bytesRead) {
  bytesRead = 0;
  HandleReadyEvents();
  const std::shared_ptr<Connection> found = Find(handle);
  if (!found) return kBridgeInvalidHandle;
  Connection& c = *found;
  const std::uint32_t timeoutMs = readTimeoutMs_;
  const bool unlimited = timeoutMs == 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // Only this connection's lock-free wait: the tables and every other device
  // stay free while it lasts.
  std::unique_lock lock(mutex_);
  if (c.gone) return kBridgeInvalidHandle;
  while (true) {
    // Opened again meanwhile: the bytes are the new handle's.
    if (c.handle != handle) return kBridgeInvalidHandle;
    const std::size_t n = std::min(buffer.size() - bytesRead, c.rx.size());
    std::copy_n(c.rx.begin(), n, buffer.begin() + bytesRead);
    c.rx.erase(c.rx.begin(), c.rx.begin() + static_cast<std::ptrdiff_t>(n));
    bytesRead += static_cast<std::uint32_t>(n);
    if (bytesRead == buffer.size()) return kBridgeOk;
    if (c.gone) return kBridgeReadError;  // unplugged while waiting
    if (mode_ == EventMode::InCalls) {
      // The transport waits for the rest, up to the deadline, and delivers
      // what comes; its deliveries take mutex_.
      std::uint32_t waitMs = kEventWaitMs;
      if (!unlimited) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return kBridgeReadTimedOut;
        waitMs = static_cast<std::uint32_t>(left.count());
      }
      lock.unlock();
      transport_->HandleEvents(waitMs);
      lock.lock();
    } else if (unlimited) {
      c.received.wait(lock);
    } else if (c.received.wait_until(lock, deadline) == std::cv_status::timeout && c.rx.empty()) {
      return c.gone ? kBridgeReadError : kBridgeReadTimedOut;
    }
  }
}

BridgeStatus NativeUsbBridge::Write(DeviceHandle handle, std::span<const std::uint8_t> buffer,
                                    std::uint32_t& bytesWritten) {
  bytesWritten = 0;
  HandleReadyEvents();
  const std::shared_ptr<Connection> c = Live(handle);
  if (!c) return kBridgeInvalidHandle;
  std::lock_guard use(c->use);
  if (!c->link) return kBridgeInvalidHandle;  // closed meanwhile
  switch (c->link->BulkWrite(buffer, bytesWritten, writeTimeoutMs_)) {
    case UsbError::None:
      return bytesWritten == buffer.size() ? kBridgeOk : kBridgeWriteError;
    case UsbError::Timeout:
      return kBridgeWriteTimedOut;
    default:
      return kBridgeWriteError;
  }
}

std::string NativeUsbBridge::AccessProblem() {
  for (const UsbDeviceInfo& d : transport_->ListDevices()) {
    if (!IsBox(d)) continue;
    const std::shared_ptr<std::mutex> pathLock = PathLock(d.path);
    std::lock_guard hold(*pathLock);
    {
      std::lock_guard lock(mutex_);
      if (open_.count(d.path)) continue;  // ours already, so it can be opened
    }
    UsbError error = UsbError::None;
    // Trying is the only way to know; a successful try is given back at once
    // and sends the box nothing.
    if (transport_->Open(d.path, error)) continue;
    if (error != UsbError::Access && error != UsbError::Busy) continue;
    return accessText_(error, d.path);
  }
  return {};
}

}  // namespace stelvane::usb
