#pragma once
#include <cstdint>

namespace stelvane {

// The value the box's bootloader treats as "valid application present". The
// box keeps it in the last two bytes of its last application page, high byte
// first, so erasing that page invalidates the application until the signature
// is written again at the end of a complete load.
inline constexpr std::uint16_t kValidationSignature = 0x55AA;

}  // namespace stelvane
