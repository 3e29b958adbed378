#pragma once
// A USB bridge that passes every call on to another. Bridges that only look at
// the traffic (the call tracer, the command line's write counter, the
// benchmark's marker) derive from it and override just what they watch.
#include <cstdint>
#include <span>
#include <string_view>

#include "port/UsbBridge.h"

namespace stelvane {

// Held around nothing: the default for bridges that need no scope per call.
struct NoCallScope {};

// `CallScope` is constructed before and destroyed after every forwarded call,
// for a bridge that must mark each call without repeating all eight.
template <class CallScope = NoCallScope>
class BasicForwardingBridge : public IUsbBridge {
 public:
  explicit BasicForwardingBridge(IUsbBridge& inner) : inner_(inner) {}

  BridgeStatus GetNumDevices(std::uint32_t& count) override {
    [[maybe_unused]] CallScope scope;
    return inner_.GetNumDevices(count);
  }
  BridgeStatus GetProductString(std::uint32_t index, ProductString& out,
                                std::uint32_t selector) override {
    [[maybe_unused]] CallScope scope;
    return inner_.GetProductString(index, out, selector);
  }
  BridgeStatus Open(std::uint32_t index, DeviceHandle& handle) override {
    [[maybe_unused]] CallScope scope;
    return inner_.Open(index, handle);
  }
  BridgeStatus Close(DeviceHandle handle) override {
    [[maybe_unused]] CallScope scope;
    return inner_.Close(handle);
  }
  BridgeStatus Read(DeviceHandle handle, std::span<std::uint8_t> buffer,
                    std::uint32_t& bytesRead) override {
    [[maybe_unused]] CallScope scope;
    return inner_.Read(handle, buffer, bytesRead);
  }
  BridgeStatus Write(DeviceHandle handle, std::span<const std::uint8_t> buffer,
                     std::uint32_t& bytesWritten) override {
    [[maybe_unused]] CallScope scope;
    return inner_.Write(handle, buffer, bytesWritten);
  }
  BridgeStatus SetTimeouts(std::uint32_t readMs, std::uint32_t writeMs) override {
    [[maybe_unused]] CallScope scope;
    return inner_.SetTimeouts(readMs, writeMs);
  }
  BridgeStatus CheckRxQueue(DeviceHandle handle, std::uint32_t& bytesInQueue,
                            std::uint32_t& queueStatus) override {
    [[maybe_unused]] CallScope scope;
    return inner_.CheckRxQueue(handle, bytesInQueue, queueStatus);
  }
  BridgeStatus OpenPath(std::string_view path, DeviceHandle& handle) override {
    [[maybe_unused]] CallScope scope;
    return inner_.OpenPath(path, handle);
  }

 private:
  IUsbBridge& inner_;
};

using ForwardingBridge = BasicForwardingBridge<>;

}  // namespace stelvane
