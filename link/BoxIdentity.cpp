/*
 * Compares two identifiers character by character, ignoring case: "10c4" matches "10C4", while
 * "10C" fails on its length.
 */
#include "link/BoxIdentity.h"

#include <algorithm>
#include <cctype>

namespace stelvane {

bool IsBoxId(std::string_view text, std::string_view id) {
  return std::equal(text.begin(), text.end(), id.begin(), id.end(), [](char a, char b) {
    return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
  });
}

}  // namespace stelvane
