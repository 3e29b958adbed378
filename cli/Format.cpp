/*
 * Turns raw device bytes and page flags into short texts for printing; no state is shared, and
 * missing or unknown values become a word.
 */
#include "cli/Format.h"

#include <cstdio>

#include "box_update/Bootloader.h"

namespace stelvane::cli {

std::string DeviceCodeText(std::uint8_t code) {
  char hex[8];
  std::snprintf(hex, sizeof hex, "0x%02X", code);
  const BootDevice* d = FindBootDevice(code);
  return std::string(hex) + " (" + (d ? std::string(d->name) : "unknown chip") + ")";
}

std::string FirmwareVersionText(std::uint8_t major, std::uint8_t minor) {
  if (major == 0xFF && minor == 0xFF) return "None";
  return std::to_string(major) + "." + std::to_string(minor);
}

std::string PageRanges(const PageFlags& pages) {
  std::string out;
  std::size_t i = 0;
  while (i < pages.size()) {
    if (!pages[i]) {
      ++i;
      continue;
    }
    // `end` is the run's last page, inclusive: flags on pages 3, 4, 5 and 9 give "3-5,9".
    std::size_t end = i;
    while (end + 1 < pages.size() && pages[end + 1]) ++end;
    if (!out.empty()) out += ',';
    out += std::to_string(i);
    if (end > i) out += "-" + std::to_string(end);
    i = end + 1;
  }
  return out.empty() ? "none" : out;
}

}  // namespace stelvane::cli
