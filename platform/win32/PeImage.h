#pragma once
// What a Windows library file says about itself, read from its headers
// without loading it: the machine it was built for and the entries it exports
// by number. A library of the wrong bitness cannot be loaded at all, and a
// loaded one that lacks an entry is refused, so only the file can say which
// it is. Platform-free: the bytes are all it needs.
#include <cstdint>
#include <set>
#include <span>
#include <string>

namespace stelvane::win32 {

// The PE header's machine field for the machines a Windows program of ours
// may be built for.
inline constexpr std::uint16_t kMachineX86 = 0x014C;
inline constexpr std::uint16_t kMachineX64 = 0x8664;
inline constexpr std::uint16_t kMachineArm64 = 0xAA64;

struct PeImage {
  std::uint16_t machine = 0;
  // Every ordinal with an address in the export table.
  std::set<std::uint32_t> ordinals;
};

// Reads `bytes` as a PE file. False with `error` set, in plain words, when
// they are not one or a header or table lies outside them; every offset and
// count is checked before it is used.
bool ReadPeImage(std::span<const std::uint8_t> bytes, PeImage& image, std::string& error);

// "64-bit (x86-64)", "32-bit (x86)", "64-bit (ARM64)", or "machine 0x1234".
std::string MachineText(std::uint16_t machine);

}  // namespace stelvane::win32
