#pragma once
// What makes a bridge device the program box: its vendor and product
// identifiers. Every part that asks "is this the box" asks it here.
#include <cstdint>
#include <string_view>

namespace stelvane {

// The box's USB vendor and product identifiers.
inline constexpr std::uint16_t kBoxVendor = 0x10C4;
inline constexpr std::uint16_t kBoxProduct = 0xEA61;
// The same, as the bridge reports them in hexadecimal text.
inline constexpr std::string_view kBoxVendorId = "10C4";
inline constexpr std::string_view kBoxProductId = "EA61";
// Whether an identifier as the bridge reports it (hexadecimal text) is `id`:
// compared in full, in any case.
bool IsBoxId(std::string_view text, std::string_view id);

// The udev rule that gives the box to the user at the machine's own seat, and
// the file it is installed as.
inline constexpr std::string_view kUdevRuleFile = "60-stelvane-box.rules";
inline constexpr std::string_view kUdevRule =
    R"(SUBSYSTEM=="usb", ENV{DEVTYPE}=="usb_device", ATTR{idVendor}=="10c4", ATTR{idProduct}=="ea61", TAG+="uaccess")";

}  // namespace stelvane
