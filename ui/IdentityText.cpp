/*
 * Turns identity records into display strings, keeping no state between calls. Both version
 * functions go through FirmwareVersionText, so the "None" rule lives in one place. IdentityTooltip
 * joins the pieces and leaves out the line of a part that has not been identified.
 */
#include "ui/IdentityText.h"

#include <cstdio>

namespace stelvane {

std::string FirmwareVersionText(std::uint8_t major, std::uint8_t minor, std::string_view prefix) {
  // Both bytes must be 0xFF: 255 and 3 still print as "255.3".
  if (major == 0xFF && minor == 0xFF) return "None";
  return std::string(prefix) + std::to_string(major) + "." + std::to_string(minor);
}

std::string BootloaderVersionText(const BootloaderInfo& info, bool deviceOpen) {
  if (!deviceOpen) return "- - - -";
  return FirmwareVersionText(info.fwVersionMajor, info.fwVersionMinor, "V");
}

std::string ImageVersionText(const ImageInfo& info) {
  return FirmwareVersionText(info.versionMajor, info.versionMinor);
}

std::string DeviceCodeText(std::uint8_t code, DeviceCodeStyle style) {
  char text[16];
  if (style == DeviceCodeStyle::Short) {
    // The width pads with a space, so code 5 gives "0x 5" here and "0x05" in the Named style.
    std::snprintf(text, sizeof text, "0x%2X", static_cast<unsigned>(code));
    return text;
  }
  std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned>(code));
  const std::string name = DeviceNameText(code);
  return std::string(text) + " (" + (name.empty() ? "unknown chip" : name) + ")";
}

std::string DeviceNameText(std::uint8_t code) {
  const BootDevice* device = FindBootDevice(code);
  return device != nullptr ? std::string(device->name) : std::string();
}

std::string IdentityTooltip(const BootloaderInfo& boot, bool deviceOpen, const ImageInfo& image) {
  std::string tip;
  // A bootloader's reply always carries a device code; zero means none came.
  if (!deviceOpen || boot.deviceCode != 0) {
    tip = "Box bootloader: " + BootloaderVersionText(boot, deviceOpen);
  }
  // One non-zero field is enough, so version 0.0 with a device code still gets its line.
  if (image.deviceCode != 0 || image.versionMajor != 0 || image.versionMinor != 0) {
    // The break is added only after a bootloader line, so the tip never starts with an empty one.
    if (!tip.empty()) tip += '\n';
    tip += "Image: " + ImageVersionText(image) + ", device " + DeviceCodeText(image.deviceCode);
    const std::string name = DeviceNameText(image.deviceCode);
    if (!name.empty()) tip += ", " + name;
  }
  return tip;
}

}  // namespace stelvane
