/*
 * Copies a text byte by byte, spelling out control bytes as four visible characters.
 */
#include "link/ShownText.h"

#include <cstdio>

namespace stelvane {

std::string ShownText(std::string_view raw) {
  std::string shown;
  shown.reserve(raw.size());
  for (const char c : raw) {
    // Unsigned, since bytes from 0x80 up could otherwise be negative and pass for control
    // characters.
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned>(u));
      shown += escaped;
    } else {
      shown += c;
    }
  }
  return shown;
}

}  // namespace stelvane
