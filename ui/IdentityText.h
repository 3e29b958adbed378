#pragma once
// The display texts that the box's identification and the box update compose
// but that no control of the main window shows; a front end may show them
// elsewhere (the desktop window puts them in the version text's tooltip).
#include <cstdint>
#include <string>
#include <string_view>

#include "box_update/Bootloader.h"
#include "box_update/HexImage.h"

namespace stelvane {

// `prefix` and "major.minor"; "None" when both numbers are 0xFF, the erased
// flash of an image or bootloader without a version.
std::string FirmwareVersionText(std::uint8_t major, std::uint8_t minor, std::string_view prefix = {});
// "V%d.%d"; "None" when both numbers are 0xFF; "- - - -" with no device open.
std::string BootloaderVersionText(const BootloaderInfo& info, bool deviceOpen);
// "%d.%d"; "None" when both numbers are 0xFF.
std::string ImageVersionText(const ImageInfo& info);
enum class DeviceCodeStyle {
  Short,  // "0x%2X", beside the chip's name where that is shown at all
  Named,  // "0x81 (C8051F320/1 with 16k Flash)", or the code and "unknown chip"
};
std::string DeviceCodeText(std::uint8_t code, DeviceCodeStyle style = DeviceCodeStyle::Short);
// The chip's name for a known code, else empty.
std::string DeviceNameText(std::uint8_t code);

// All of it in a few lines: the bootloader's line once a bootloader has been
// identified (or no device is open), the image's once an image was read.
std::string IdentityTooltip(const BootloaderInfo& boot, bool deviceOpen, const ImageInfo& image);

}  // namespace stelvane
