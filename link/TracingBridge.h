#pragma once
// A USB bridge that passes every call on to another and writes it to a stream:
// the call, its arguments, the bytes it moved and its status, each line with
// the milliseconds since the trace began. This is what a user sends along
// when a real box misbehaves.
#include <cstdint>
#include <ostream>
#include <string>

#include "port/Clock.h"
#include "link/ForwardingBridge.h"

namespace stelvane {

class TracingBridge final : public ForwardingBridge {
 public:
  TracingBridge(IUsbBridge& inner, IClock& clock, std::ostream& out);
  ~TracingBridge() override;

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

  // Writes out the count of a pending run of repeated lines.
  void Flush();

 private:
  void Line(const std::string& call, BridgeStatus status, const std::string& detail);

  IClock& clock_;
  std::ostream& out_;
  std::uint32_t start_;
  std::string last_;
  std::uint64_t repeats_ = 0;
  std::uint32_t lastRepeatAt_ = 0;
};

}  // namespace stelvane
