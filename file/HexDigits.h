#pragma once
// Hexadecimal digits as the update files and the Intel HEX images write them:
// upper case only, both ways.
#include <array>
#include <cstdint>

namespace stelvane {

// The digits of values 0..15.
inline constexpr char kHexDigits[] = "0123456789ABCDEF";

// Each character's value: 0..15 for '0'..'9' and 'A'..'F', `notDigit` for any
// other. Each reader picks its own mark for what is no digit.
constexpr std::array<std::uint8_t, 256> HexDigitValues(std::uint8_t notDigit) {
  std::array<std::uint8_t, 256> t{};
  t.fill(notDigit);
  for (int c = '0'; c <= '9'; ++c) t[c] = static_cast<std::uint8_t>(c - '0');
  for (int c = 'A'; c <= 'F'; ++c) t[c] = static_cast<std::uint8_t>(c - 'A' + 10);
  return t;
}

}  // namespace stelvane
