#pragma once
// The USB bridge port: the eight operations through which the tool reaches the
// program box. Implementations: the built-in simulator, the real USB bridge, and
// the scripted fake of the tests. All of them follow one contract:
//  - every operation returns a 32-bit status, 0 for success; callers never tell
//    non-zero values apart (BridgeStatusText names them for traces only);
//  - a handle that is unknown, closed or belongs to a removed device yields a
//    non-zero status, never undefined behaviour;
//  - a read that reaches its time-out before `buffer.size()` bytes arrived
//    delivers what did arrive (bytesRead) and returns a non-zero status;
//  - opening a device this process already holds open succeeds, and the new
//    handle reaches the same connection, received bytes included; the real
//    USB bridge retires the older handle then (a device has one handle);
//  - product strings are cut to fit the 256-byte buffer with their zero.
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace stelvane {

using BridgeStatus = std::int32_t;
using DeviceHandle = std::intptr_t;
inline constexpr DeviceHandle kNoHandle = -1;

inline constexpr BridgeStatus kBridgeOk = 0;
inline constexpr BridgeStatus kBridgeInvalidHandle = 0x01;
inline constexpr BridgeStatus kBridgeReadError = 0x02;
inline constexpr BridgeStatus kBridgeRxQueueError = 0x03;
inline constexpr BridgeStatus kBridgeWriteError = 0x04;
inline constexpr BridgeStatus kBridgeResetError = 0x05;
inline constexpr BridgeStatus kBridgeInvalidParameter = 0x06;
inline constexpr BridgeStatus kBridgeInvalidRequestLength = 0x07;
inline constexpr BridgeStatus kBridgeDeviceIoFailed = 0x08;
inline constexpr BridgeStatus kBridgeInvalidBaudrate = 0x09;
inline constexpr BridgeStatus kBridgeFunctionNotSupported = 0x0A;
inline constexpr BridgeStatus kBridgeGlobalDataError = 0x0B;
inline constexpr BridgeStatus kBridgeSystemErrorCode = 0x0C;
inline constexpr BridgeStatus kBridgeReadTimedOut = 0x0D;
inline constexpr BridgeStatus kBridgeWriteTimedOut = 0x0E;
inline constexpr BridgeStatus kBridgeIoPending = 0x0F;
inline constexpr BridgeStatus kBridgeDeviceNotFound = 0xFF;

// Text of a status for traces and diagnostics; one table for every layer.
std::string_view BridgeStatusText(BridgeStatus status);

inline constexpr std::size_t kProductStringSize = 256;
using ProductString = std::array<char, kProductStringSize>;

// Selectors of GetProductString. The device search uses only the vendor and
// product identifiers; the others serve the device listing of the front ends.
inline constexpr std::uint32_t kProductSerialNumber = 0;
inline constexpr std::uint32_t kProductDescription = 1;
inline constexpr std::uint32_t kProductLinkName = 2;  // bus path of the device
inline constexpr std::uint32_t kProductVid = 3;
inline constexpr std::uint32_t kProductPid = 4;

class IUsbBridge {
 public:
  virtual ~IUsbBridge() = default;

  virtual BridgeStatus GetNumDevices(std::uint32_t& count) = 0;
  virtual BridgeStatus GetProductString(std::uint32_t index, ProductString& out,
                                        std::uint32_t selector) = 0;
  virtual BridgeStatus Open(std::uint32_t index, DeviceHandle& handle) = 0;
  virtual BridgeStatus Close(DeviceHandle handle) = 0;
  virtual BridgeStatus Read(DeviceHandle handle, std::span<std::uint8_t> buffer,
                            std::uint32_t& bytesRead) = 0;
  virtual BridgeStatus Write(DeviceHandle handle, std::span<const std::uint8_t> buffer,
                             std::uint32_t& bytesWritten) = 0;
  virtual BridgeStatus SetTimeouts(std::uint32_t readMs, std::uint32_t writeMs) = 0;
  virtual BridgeStatus CheckRxQueue(DeviceHandle handle, std::uint32_t& bytesInQueue,
                                    std::uint32_t& queueStatus) = 0;

  // Opens the device whose kProductLinkName is `path`, in one step: whatever
  // another thread counts meanwhile, it opens that device or none. Here by
  // counting, finding the path and opening its index, which is one step only
  // for a bridge whose device list no other thread renews; a bridge shared by
  // threads does it under its own lock or by the path itself.
  virtual BridgeStatus OpenPath(std::string_view path, DeviceHandle& handle);
};

// Copies `text` into a product-string buffer, cut to fit with its zero.
void CopyProductString(std::string_view text, ProductString& out);

}  // namespace stelvane
