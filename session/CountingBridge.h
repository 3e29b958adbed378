#pragma once
// The bridge handed to the controller, counting the writes that went through
// it: after an interruption, whether the device was written to since an update
// began tells what state it was probably left in. It also counts the calls
// that failed, so that a poll tick can tell "no ESC answered" from "the link
// had trouble".
#include <cstdint>

#include "link/ForwardingBridge.h"

namespace stelvane::session {

class CountingBridge final : public ForwardingBridge {
 public:
  explicit CountingBridge(IUsbBridge& inner) : ForwardingBridge(inner) {}

  std::uint64_t Writes() const { return writes_; }
  // Opens, reads, writes and queue checks that failed; a read that timed out
  // is silence, not a failure.
  std::uint64_t Failures() const { return failures_; }

  BridgeStatus Open(std::uint32_t index, DeviceHandle& handle) override {
    return Note(ForwardingBridge::Open(index, handle));
  }
  BridgeStatus Read(DeviceHandle handle, std::span<std::uint8_t> buffer,
                    std::uint32_t& bytesRead) override {
    const BridgeStatus s = ForwardingBridge::Read(handle, buffer, bytesRead);
    return s == kBridgeReadTimedOut ? s : Note(s);
  }
  BridgeStatus Write(DeviceHandle handle, std::span<const std::uint8_t> buffer,
                     std::uint32_t& bytesWritten) override {
    ++writes_;
    return Note(ForwardingBridge::Write(handle, buffer, bytesWritten));
  }
  BridgeStatus CheckRxQueue(DeviceHandle handle, std::uint32_t& bytesInQueue,
                            std::uint32_t& queueStatus) override {
    return Note(ForwardingBridge::CheckRxQueue(handle, bytesInQueue, queueStatus));
  }

 private:
  BridgeStatus Note(BridgeStatus s) {
    if (s != kBridgeOk) ++failures_;
    return s;
  }

  std::uint64_t writes_ = 0;
  std::uint64_t failures_ = 0;
};

}  // namespace stelvane::session
