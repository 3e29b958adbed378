#pragma once
// The bridge handed to the controller, counting the writes that went through
// it: after an interruption, whether the device was written to since an update
// began tells what state it was probably left in.
#include <cstdint>

#include "link/ForwardingBridge.h"

namespace stelvane::cli {

class CountingBridge final : public ForwardingBridge {
 public:
  explicit CountingBridge(IUsbBridge& inner) : ForwardingBridge(inner) {}

  std::uint64_t Writes() const { return writes_; }

  BridgeStatus Write(DeviceHandle handle, std::span<const std::uint8_t> buffer,
                     std::uint32_t& bytesWritten) override {
    ++writes_;
    return ForwardingBridge::Write(handle, buffer, bytesWritten);
  }

 private:
  std::uint64_t writes_ = 0;
};

}  // namespace stelvane::cli
