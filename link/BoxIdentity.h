#pragma once
// What makes a bridge device the program box: its vendor and product
// identifiers. Every part that asks "is this the box" asks it here.
#include <string_view>

namespace stelvane {

// The box's identifiers, as the bridge reports them in hexadecimal text.
inline constexpr std::string_view kBoxVendorId = "10C4";
inline constexpr std::string_view kBoxProductId = "EA61";
// Whether an identifier as the bridge reports it (hexadecimal text) is `id`:
// compared in full, in any case.
bool IsBoxId(std::string_view text, std::string_view id);

}  // namespace stelvane
