#pragma once
// What the box's bootloader tells about itself, and the chips it may run on.
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "link/BoxLink.h"

namespace stelvane {

struct BootloaderInfo {
  std::uint8_t fwVersionMajor = 0;
  std::uint8_t fwVersionMinor = 0;
  std::uint16_t signature = 0;
  std::uint8_t deviceCode = 0;
};

struct BootDevice {
  std::uint8_t deviceCode;
  std::string_view name;
  std::uint8_t lastAppPage;
};

inline constexpr std::array<BootDevice, 6> kBootDevices = {{
    {0x81, "C8051F320/1 with 16k Flash", 29},
    {0x82, "C8051F326/7 with 16k Flash", 29},
    {0x83, "C8051F34x with 32k Flash", 62},
    {0x84, "C8051F34x with 64k Flash", 124},
    {0x85, "C8051F38x with 32k Flash", 62},
    {0x86, "C8051F38x with 64k Flash", 124},
}};

// The table row of a device code, or nullptr for a code not in the table.
inline const BootDevice* FindBootDevice(std::uint8_t code) {
  if (code < 0x81 || code > 0x86) return nullptr;
  return &kBootDevices[code - 0x81];
}

// Bootloader command bytes.
inline constexpr std::uint8_t kBlGetInfo = 0x00;
inline constexpr std::uint8_t kBlSetPage = 0x01;
inline constexpr std::uint8_t kBlErasePage = 0x02;
inline constexpr std::uint8_t kBlWriteHalfPage = 0x03;
// kBlFinish (0x05), which leaves the bootloader, is sent by the link itself
// (link/BoxLink.h).
inline constexpr std::uint8_t kBlFlashKeys = 0x06;
inline constexpr std::uint8_t kBlWriteSignature = 0x07;
inline constexpr std::size_t kBlInfoReplySize = 9;

// The get-info reply: bytes 0 to 3 are the bootloader's own affair; then the
// firmware version, the validation signature high byte first, the device code.
inline BootloaderInfo DecodeInfoReply(std::span<const std::uint8_t, kBlInfoReplySize> reply) {
  BootloaderInfo info;
  info.fwVersionMajor = reply[4];
  info.fwVersionMinor = reply[5];
  info.signature = static_cast<std::uint16_t>((reply[6] << 8) | reply[7]);
  info.deviceCode = reply[8];
  return info;
}

}  // namespace stelvane
