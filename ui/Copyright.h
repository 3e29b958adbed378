#pragma once
// The copyright and licence lines that every program's --version ends with.
#include <string_view>

namespace stelvane {

inline constexpr std::string_view kCopyrightNotice =
    "Copyright (c) 2026 the Stelvane Link authors\n"
    "MIT License: the text is in the file LICENSE that comes with the program\n"
    "(/usr/share/doc/stelvane-link/copyright in the Debian package)";

}  // namespace stelvane
