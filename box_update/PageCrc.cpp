/*
 * Computes a 16-bit check value over bytes: empty input gives 0, the single byte 0x01 gives
 * 0x1189.
 */
#include "box_update/PageCrc.h"

namespace stelvane {

std::uint16_t Crc16Kermit(std::span<const std::uint8_t> bytes) {
  std::uint16_t crc = 0;
  for (std::uint8_t b : bytes) {
    crc ^= b;
    for (int bit = 0; bit < 8; ++bit) {
      const bool carry = (crc & 1u) != 0;
      crc = static_cast<std::uint16_t>(crc >> 1);
      if (carry) crc ^= 0x8408;
    }
  }
  return crc;
}

}  // namespace stelvane
