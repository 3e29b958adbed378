#pragma once
// A scripted USB bridge for tests: a list of devices, byte queues filled by
// rules or by hand, failures on demand, and a log of every call with the depth
// at which the calling thread held the watched link's lock.
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "port/Clock.h"
#include "link/DeviceLock.h"
#include "port/UsbBridge.h"

namespace stelvane::testing {

class FakeBridge : public IUsbBridge {
 public:
  enum class Op { Count, ProductString, Open, Close, Read, Write, SetTimeouts, RxQueue };

  struct Device {
    std::string vid = "10C4";
    std::string pid = "EA61";
    std::string path = "fake:0";
    std::string serial = "Fake bridge";
    std::string description = "Fake bridge";
    BridgeStatus vidStatus = kBridgeOk;
    BridgeStatus pidStatus = kBridgeOk;
    BridgeStatus openStatus = kBridgeOk;
    bool present = true;
    std::deque<std::uint8_t> rx;
  };

  struct Call {
    Op op;
    DeviceHandle handle = kNoHandle;
    std::uint32_t index = 0;  // device index of Open and ProductString
    std::vector<std::uint8_t> bytes;  // written, or delivered by a read
    std::uint32_t requested = 0;      // bytes asked for by a read
    BridgeStatus status = kBridgeOk;
    int lockDepth = 0;
  };

  // With a clock, a read that times out lets the read time-out pass on it.
  explicit FakeBridge(IClock* clock = nullptr, std::size_t deviceCount = 1);

  std::vector<Device> devices;
  BridgeStatus countStatus = kBridgeOk;

  // After a write of exactly `command`, `reply` is queued on that device;
  // `times` < 0 means every time.
  void Reply(std::vector<std::uint8_t> command, std::vector<std::uint8_t> reply, int times = -1);
  // Called on each successful write, after the rules.
  std::function<void(FakeBridge&, std::size_t device, const std::vector<std::uint8_t>&)> onWrite;
  void QueueRx(const std::vector<std::uint8_t>& bytes, std::size_t device = 0);
  // The next `count` calls of `op` fail with `status` (a failed write sends nothing).
  void FailNext(Op op, int count = 1, BridgeStatus status = kBridgeDeviceIoFailed);
  // The device is gone: its handles fail from now on.
  void Unplug(std::size_t device);

  std::vector<Call> calls;
  std::vector<std::vector<std::uint8_t>> Writes() const;
  std::vector<Call> CallsOf(Op op) const;
  // The lock whose depth each call records: the link that talks to this bridge.
  const DeviceLock* watchedLock = nullptr;
  // Calls made while the watched lock was not held exactly once by the calling thread.
  int LockViolations() const;
  std::uint32_t readTimeout = 0;
  std::uint32_t writeTimeout = 0;

  BridgeStatus GetNumDevices(std::uint32_t& count) override;
  BridgeStatus GetProductString(std::uint32_t index, ProductString& out,
                                std::uint32_t selector) override;
  BridgeStatus Open(std::uint32_t index, DeviceHandle& handle) override;
  BridgeStatus Close(DeviceHandle handle) override;
  BridgeStatus Read(DeviceHandle handle, std::span<std::uint8_t> buffer,
                    std::uint32_t& bytesRead) override;
  BridgeStatus Write(DeviceHandle handle, std::span<const std::uint8_t> buffer,
                     std::uint32_t& bytesWritten) override;
  BridgeStatus SetTimeouts(std::uint32_t readMs, std::uint32_t writeMs) override;
  BridgeStatus CheckRxQueue(DeviceHandle handle, std::uint32_t& bytesInQueue,
                            std::uint32_t& queueStatus) override;

 private:
  struct Rule {
    std::vector<std::uint8_t> command;
    std::vector<std::uint8_t> reply;
    int times;
  };
  struct Handle {
    DeviceHandle value;
    std::size_t device;
    bool open;
  };
  Call& Log(Op op);
  std::optional<BridgeStatus> TakeFailure(Op op);
  Device* DeviceOf(DeviceHandle handle);

  IClock* clock_;
  std::vector<Rule> rules_;
  std::vector<Handle> handles_;
  std::vector<std::pair<Op, BridgeStatus>> failures_;
  DeviceHandle nextHandle_ = 100;
};

std::vector<std::uint8_t> Bytes(std::initializer_list<int> values);

}  // namespace stelvane::testing
