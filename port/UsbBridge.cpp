/*
 * Gives the bridge port its shared helpers: status codes become text, strings are cut to the
 * product-string buffer, and a device is opened by path through the bridge's own virtual
 * operations.
 */
#include "port/UsbBridge.h"

#include <algorithm>
#include <cstring>

namespace stelvane {

std::string_view BridgeStatusText(BridgeStatus status) {
  struct Entry {
    BridgeStatus status;
    std::string_view text;
  };
  // The texts are string literals, so a returned view stays valid after the call. A value without
  // a row, such as 0x10, ends as "unknown status".
  static constexpr Entry kTable[] = {
      {kBridgeOk, "success"},
      {kBridgeInvalidHandle, "invalid handle"},
      {kBridgeReadError, "read error"},
      {kBridgeRxQueueError, "receive queue error"},
      {kBridgeWriteError, "write error"},
      {kBridgeResetError, "reset error"},
      {kBridgeInvalidParameter, "invalid parameter"},
      {kBridgeInvalidRequestLength, "invalid request length"},
      {kBridgeDeviceIoFailed, "device I/O failed"},
      {kBridgeInvalidBaudrate, "invalid baud rate"},
      {kBridgeFunctionNotSupported, "function not supported"},
      {kBridgeGlobalDataError, "global data error"},
      {kBridgeSystemErrorCode, "system error"},
      {kBridgeReadTimedOut, "read timed out"},
      {kBridgeWriteTimedOut, "write timed out"},
      {kBridgeIoPending, "I/O pending"},
      {kBridgeDeviceNotFound, "device not found"},
  };
  for (const auto& e : kTable) {
    if (e.status == status) return e.text;
  }
  return "unknown status";
}

void CopyProductString(std::string_view text, ProductString& out) {
  // One byte is kept for the zero: a 300-byte text copies min(300, 255) = 255 bytes and the zero
  // lands at index 255.
  const std::size_t n = std::min(text.size(), out.size() - 1);
  std::memcpy(out.data(), text.data(), n);
  out[n] = '\0';
}

BridgeStatus IUsbBridge::OpenPath(std::string_view path, DeviceHandle& handle) {
  std::uint32_t count = 0;
  if (const BridgeStatus s = GetNumDevices(count); s != kBridgeOk) return s;
  for (std::uint32_t i = 0; i < count; ++i) {
    ProductString name{};
    // A device whose name cannot be read is skipped, so those after it can still match.
    if (GetProductString(i, name, kProductLinkName) != kBridgeOk) continue;
    // The first match decides, even when its Open fails; strnlen stays inside the buffer if no
    // zero is there.
    if (std::string_view(name.data(), strnlen(name.data(), name.size())) == path) return Open(i, handle);
  }
  return kBridgeDeviceNotFound;
}

}  // namespace stelvane
