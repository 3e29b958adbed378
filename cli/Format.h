#pragma once
// `name: value` texts shared by detect and check.
#include <cstdint>
#include <string>

#include "box_update/FlashLayout.h"

namespace stelvane::cli {

// "0x81 (C8051F320/1 with 16k Flash)", or the code and "unknown chip".
std::string DeviceCodeText(std::uint8_t code);
// "1.2"; "None" for 0xFF 0xFF, the erased flash of an image or bootloader
// without a version.
std::string FirmwareVersionText(std::uint8_t major, std::uint8_t minor);
// The flagged pages as ranges, "10-13,16,20-29"; "none" when no page is.
std::string PageRanges(const PageFlags& pages);

}  // namespace stelvane::cli
