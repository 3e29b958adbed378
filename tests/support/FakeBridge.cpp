/*
 * Plays the USB bridge from a script and records what the code under test asks of it. Each bridge
 * call first adds a log entry, then gives way to a queued failure, and only then looks at the
 * devices, so an injected failure leaves their state alone. Data makes a round trip: a write is
 * compared with the rules, the matching reply joins that device's receive queue, and later reads
 * drain it. Time passes on the clock only when a read comes up short.
 */
#include "tests/support/FakeBridge.h"

#include <algorithm>

#include "link/DeviceLock.h"

namespace stelvane::testing {

std::vector<std::uint8_t> Bytes(std::initializer_list<int> values) {
  std::vector<std::uint8_t> v;
  for (int x : values) v.push_back(static_cast<std::uint8_t>(x));
  return v;
}

// Every Device starts with the path "fake:0", so the paths are numbered here to keep several
// devices distinguishable.
FakeBridge::FakeBridge(IClock* clock, std::size_t deviceCount) : devices(deviceCount), clock_(clock) {
  for (std::size_t i = 0; i < devices.size(); ++i) devices[i].path = "fake:" + std::to_string(i);
}

// Rules are tried in the order they were added. A rule with `times` 2 answers twice, then a later
// rule for the same command takes over; an endless rule hides later ones for its command.
void FakeBridge::Reply(std::vector<std::uint8_t> command, std::vector<std::uint8_t> reply, int times) {
  rules_.push_back({std::move(command), std::move(reply), times});
}

void FakeBridge::QueueRx(const std::vector<std::uint8_t>& bytes, std::size_t device) {
  devices.at(device).rx.insert(devices.at(device).rx.end(), bytes.begin(), bytes.end());
}

void FakeBridge::FailNext(Op op, int count, BridgeStatus status) {
  for (int i = 0; i < count; ++i) failures_.emplace_back(op, status);
}

// The entry stays in the list, so the other devices keep their indexes. Handles are not closed
// either: setting `present` back to true makes the open ones work again.
void FakeBridge::Unplug(std::size_t device) { devices.at(device).present = false; }

std::vector<std::vector<std::uint8_t>> FakeBridge::Writes() const {
  std::vector<std::vector<std::uint8_t>> out;
  for (const auto& c : calls) {
    if (c.op == Op::Write) out.push_back(c.bytes);
  }
  return out;
}

std::vector<FakeBridge::Call> FakeBridge::CallsOf(Op op) const {
  std::vector<Call> out;
  std::copy_if(calls.begin(), calls.end(), std::back_inserter(out),
               [op](const Call& c) { return c.op == op; });
  return out;
}

// Depth 0 counts as a violation as well as nesting, so without a watched lock every logged call is
// counted.
int FakeBridge::LockViolations() const {
  return static_cast<int>(std::count_if(calls.begin(), calls.end(),
                                        [](const Call& c) { return c.lockDepth != 1; }));
}

// The returned reference points into `calls` and holds only until the next entry is added, since
// growth may move the entries.
FakeBridge::Call& FakeBridge::Log(Op op) {
  Call c;
  c.op = op;
  c.lockDepth = watchedLock != nullptr ? watchedLock->DepthHeldByThisThread() : 0;
  calls.push_back(c);
  return calls.back();
}

// Failures for all operations share one list, and the oldest one for `op` is used up. With a Read
// and then a Write failure queued, a write takes the second and leaves the first waiting.
std::optional<BridgeStatus> FakeBridge::TakeFailure(Op op) {
  const auto it = std::find_if(failures_.begin(), failures_.end(),
                               [op](const auto& f) { return f.first == op; });
  if (it == failures_.end()) return std::nullopt;
  const BridgeStatus s = it->second;
  failures_.erase(it);
  return s;
}

// Needs both an open handle and a present device. The pointer goes into `devices`, so it must not
// be kept across a change to that vector's size.
FakeBridge::Device* FakeBridge::DeviceOf(DeviceHandle handle) {
  for (const auto& h : handles_) {
    if (h.value == handle && h.open && devices.at(h.device).present) return &devices[h.device];
  }
  return nullptr;
}

BridgeStatus FakeBridge::GetNumDevices(std::uint32_t& count) {
  Call& c = Log(Op::Count);
  // The assignment stores the status in the log entry and returns it in one step; the other calls
  // do the same.
  if (auto f = TakeFailure(Op::Count)) return c.status = *f;
  if (countStatus != kBridgeOk) return c.status = countStatus;
  count = static_cast<std::uint32_t>(
      std::count_if(devices.begin(), devices.end(), [](const Device& d) { return d.present; }));
  return c.status = kBridgeOk;
}

BridgeStatus FakeBridge::GetProductString(std::uint32_t index, ProductString& out,
                                          std::uint32_t selector) {
  Call& c = Log(Op::ProductString);
  c.index = index;
  if (auto f = TakeFailure(Op::ProductString)) return c.status = *f;
  if (index >= devices.size()) return c.status = kBridgeDeviceNotFound;
  const Device& d = devices[index];
  switch (selector) {
    case kProductVid:
      if (d.vidStatus != kBridgeOk) return c.status = d.vidStatus;
      CopyProductString(d.vid, out);
      break;
    case kProductPid:
      if (d.pidStatus != kBridgeOk) return c.status = d.pidStatus;
      CopyProductString(d.pid, out);
      break;
    case kProductLinkName: CopyProductString(d.path, out); break;
    case kProductSerialNumber: CopyProductString(d.serial, out); break;
    case kProductDescription: CopyProductString(d.description, out); break;
    default: CopyProductString("Fake bridge", out); break;
  }
  return c.status = kBridgeOk;
}

BridgeStatus FakeBridge::Open(std::uint32_t index, DeviceHandle& handle) {
  Call& c = Log(Op::Open);
  c.index = index;
  if (auto f = TakeFailure(Op::Open)) return c.status = *f;
  if (index >= devices.size() || !devices[index].present) return c.status = kBridgeDeviceNotFound;
  if (devices[index].openStatus != kBridgeOk) return c.status = devices[index].openStatus;
  // Numbers are never reused: the first handle is 100, the next 101. A handle kept after Close
  // therefore cannot reach a device opened later.
  handle = nextHandle_++;
  handles_.push_back({handle, index, true});
  c.handle = handle;
  return c.status = kBridgeOk;
}

BridgeStatus FakeBridge::Close(DeviceHandle handle) {
  Call& c = Log(Op::Close);
  c.handle = handle;
  if (auto f = TakeFailure(Op::Close)) return c.status = *f;
  // Presence is not checked, so a handle can still be closed after its device was unplugged.
  // Closing it a second time gives kBridgeInvalidHandle.
  for (auto& h : handles_) {
    if (h.value == handle && h.open) {
      h.open = false;
      return c.status = kBridgeOk;
    }
  }
  return c.status = kBridgeInvalidHandle;
}

BridgeStatus FakeBridge::Read(DeviceHandle handle, std::span<std::uint8_t> buffer,
                              std::uint32_t& bytesRead) {
  Call& c = Log(Op::Read);
  c.handle = handle;
  c.requested = static_cast<std::uint32_t>(buffer.size());
  bytesRead = 0;
  if (auto f = TakeFailure(Op::Read)) return c.status = *f;
  Device* d = DeviceOf(handle);
  if (d == nullptr) return c.status = kBridgeInvalidHandle;
  const std::size_t n = std::min(buffer.size(), d->rx.size());
  for (std::size_t i = 0; i < n; ++i) {
    buffer[i] = d->rx.front();
    c.bytes.push_back(d->rx.front());
    d->rx.pop_front();
  }
  bytesRead = static_cast<std::uint32_t>(n);
  // A short read still delivers what was there. With 5 bytes asked for and 3 queued, the caller
  // gets 3 bytes, `bytesRead` 3 and a time-out status, after the full read time-out has passed on
  // the clock.
  if (n < buffer.size()) {
    if (clock_ != nullptr) clock_->Sleep(readTimeout);
    return c.status = kBridgeReadTimedOut;
  }
  return c.status = kBridgeOk;
}

BridgeStatus FakeBridge::Write(DeviceHandle handle, std::span<const std::uint8_t> buffer,
                               std::uint32_t& bytesWritten) {
  Call& c = Log(Op::Write);
  c.handle = handle;
  c.bytes.assign(buffer.begin(), buffer.end());
  bytesWritten = 0;
  if (auto f = TakeFailure(Op::Write)) return c.status = *f;
  Device* d = DeviceOf(handle);
  if (d == nullptr) return c.status = kBridgeInvalidHandle;
  bytesWritten = static_cast<std::uint32_t>(buffer.size());
  const std::vector<std::uint8_t> written = c.bytes;  // `c` may move when rules log
  const std::size_t device = static_cast<std::size_t>(d - devices.data());
  for (auto& r : rules_) {
    // The whole write must equal the command, so a two-byte command sent as two single-byte writes
    // matches nothing. A count of 0 marks a spent rule, and a negative one is never decremented.
    if (r.times != 0 && r.command == written) {
      d->rx.insert(d->rx.end(), r.reply.begin(), r.reply.end());
      if (r.times > 0) --r.times;
      break;
    }
  }
  if (onWrite) onWrite(*this, device, written);
  // Returned without touching `c`, which may dangle if the callback made bridge calls of its own.
  // The log entry is still right because its status starts as kBridgeOk.
  return kBridgeOk;
}

BridgeStatus FakeBridge::SetTimeouts(std::uint32_t readMs, std::uint32_t writeMs) {
  Call& c = Log(Op::SetTimeouts);
  if (auto f = TakeFailure(Op::SetTimeouts)) return c.status = *f;
  readTimeout = readMs;
  writeTimeout = writeMs;
  return c.status = kBridgeOk;
}

// Only looks at the queue: no bytes are taken and no time passes, so a loop that polls here must
// advance the clock itself.
BridgeStatus FakeBridge::CheckRxQueue(DeviceHandle handle, std::uint32_t& bytesInQueue,
                                      std::uint32_t& queueStatus) {
  Call& c = Log(Op::RxQueue);
  c.handle = handle;
  queueStatus = 0;
  if (auto f = TakeFailure(Op::RxQueue)) return c.status = *f;
  Device* d = DeviceOf(handle);
  if (d == nullptr) return c.status = kBridgeInvalidHandle;
  bytesInQueue = static_cast<std::uint32_t>(d->rx.size());
  return c.status = kBridgeOk;
}

}  // namespace stelvane::testing
