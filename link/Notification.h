#pragma once
// The device-interface broadcast record of arrival and removal notifications:
// 32 bytes, little-endian: size at 0, device type at 4, reserved at 8, interface
// class identifier at 12 (16 bytes), and from 28 the device's interface path as
// zero-terminated 8-bit text.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "port/WindowSystem.h"

namespace stelvane {

using Guid = std::array<std::uint8_t, 16>;

inline constexpr std::uint32_t kDeviceTypeInterface = 5;

// {3C5E1462-5695-4E18-876B-F3F3D08AAF18}, in its in-memory byte order.
extern const Guid kBridgeInterfaceGuid;

// The registration filter for the bridge's interface class.
NotifyFilter MakeBridgeNotifyFilter();

// A record as the platform delivers it: header plus the path text.
std::vector<std::uint8_t> MakeNotifyRecord(std::uint32_t deviceType, const Guid& cls,
                                           std::string_view path);

struct DecodedNotify {
  bool valid = false;  // long enough to hold the type and the class identifier
  std::uint32_t deviceType = 0;
  Guid classId{};
  std::string path;  // never read past the record's end
};

DecodedNotify DecodeNotifyRecord(std::span<const std::uint8_t> record);

}  // namespace stelvane
