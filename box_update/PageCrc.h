#pragma once
#include <cstdint>
#include <span>

namespace stelvane {

// CRC-16/KERMIT, bit by bit: reflected polynomial 0x8408, initial value 0, no
// final XOR. The box computes the same value over each page it has written.
std::uint16_t Crc16Kermit(std::span<const std::uint8_t> bytes);

}  // namespace stelvane
