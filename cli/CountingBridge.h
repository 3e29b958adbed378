#pragma once
// The bridge handed to the controller, counting the writes that went through
// it: after an interruption, whether the device was written to since an update
// began tells what state it was probably left in. It also counts the calls
// that failed, so that a poll tick can tell "no ESC answered" from "the link
// had trouble".
#include <cstdint>

#include "link/UsbBridge.h"

namespace stelvane::cli {

class CountingBridge final : public IUsbBridge {
 public:
  explicit CountingBridge(IUsbBridge& inner) : inner_(inner) {}

  std::uint64_t Writes() const { return writes_; }
  // Opens, reads, writes and queue checks that failed; a read that timed out
  // is silence, not a failure.
  std::uint64_t Failures() const { return failures_; }

  BridgeStatus GetNumDevices(std::uint32_t& count) override { return inner_.GetNumDevices(count); }
  BridgeStatus GetProductString(std::uint32_t index, ProductString& out,
                                std::uint32_t selector) override {
    return inner_.GetProductString(index, out, selector);
  }
  BridgeStatus Open(std::uint32_t index, DeviceHandle& handle) override {
    return Note(inner_.Open(index, handle));
  }
  BridgeStatus Close(DeviceHandle handle) override { return inner_.Close(handle); }
  BridgeStatus Read(DeviceHandle handle, std::span<std::uint8_t> buffer,
                    std::uint32_t& bytesRead) override {
    const BridgeStatus s = inner_.Read(handle, buffer, bytesRead);
    return s == kBridgeReadTimedOut ? s : Note(s);
  }
  BridgeStatus Write(DeviceHandle handle, std::span<const std::uint8_t> buffer,
                     std::uint32_t& bytesWritten) override {
    ++writes_;
    return Note(inner_.Write(handle, buffer, bytesWritten));
  }
  BridgeStatus SetTimeouts(std::uint32_t readMs, std::uint32_t writeMs) override {
    return inner_.SetTimeouts(readMs, writeMs);
  }
  BridgeStatus CheckRxQueue(DeviceHandle handle, std::uint32_t& bytesInQueue,
                            std::uint32_t& queueStatus) override {
    return Note(inner_.CheckRxQueue(handle, bytesInQueue, queueStatus));
  }

 private:
  BridgeStatus Note(BridgeStatus s) {
    if (s != kBridgeOk) ++failures_;
    return s;
  }

  IUsbBridge& inner_;
  std::uint64_t writes_ = 0;
  std::uint64_t failures_ = 0;
};

}  // namespace stelvane::cli
