#pragma once
// The program box's flash as the tool sees it: 126 pages of 512 bytes, pages 0
// to 9 reserved for the box's bootloader, the application area from page 10.
#include <array>
#include <cstddef>
#include <cstdint>

namespace stelvane {

inline constexpr std::size_t kPageSize = 512;
inline constexpr std::size_t kPageCount = 126;
inline constexpr std::size_t kFlashSize = kPageSize * kPageCount;  // 64,512
inline constexpr std::uint8_t kFirstAppPage = 10;
inline constexpr std::uint32_t kAppStart = 0x1400;
inline constexpr std::uint32_t kAppEnd = 0xFC00;  // exclusive

using FlashImage = std::array<std::uint8_t, kFlashSize>;
using PageFlags = std::array<std::uint8_t, kPageCount>;

// Offsets of the image information block in the image's last used page.
inline constexpr std::size_t kInfoDeviceCodeOffset = 507;
inline constexpr std::size_t kInfoVersionMajorOffset = 508;
inline constexpr std::size_t kInfoVersionMinorOffset = 509;

}  // namespace stelvane
