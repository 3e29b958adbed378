#include "ui/IdentityText.h"

#include <cstdio>

namespace stelvane {

namespace {

std::string VersionPair(const char* format, int major, int minor) {
  if (major == 0xFF && minor == 0xFF) return "None";
  char text[32];
  std::snprintf(text, sizeof text, format, major, minor);
  return text;
}

}  // namespace

std::string BootloaderVersionText(const BootloaderInfo& info, bool deviceOpen) {
  if (!deviceOpen) return "- - - -";
  return VersionPair("V%d.%d", info.fwVersionMajor, info.fwVersionMinor);
}

std::string ImageVersionText(const ImageInfo& info) {
  return VersionPair("%d.%d", info.versionMajor, info.versionMinor);
}

std::string DeviceCodeText(std::uint8_t code) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%2X", static_cast<unsigned>(code));
  return text;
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
  if (image.deviceCode != 0 || image.versionMajor != 0 || image.versionMinor != 0) {
    if (!tip.empty()) tip += '\n';
    tip += "Image: " + ImageVersionText(image) + ", device " + DeviceCodeText(image.deviceCode);
    const std::string name = DeviceNameText(image.deviceCode);
    if (!name.empty()) tip += ", " + name;
  }
  return tip;
}

}  // namespace stelvane
