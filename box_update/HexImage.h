#pragma once
// Reader of the box firmware image: a strict subset of Intel HEX (data and
// end-of-file records, upper-case digits, CR LF line ends, addresses inside the
// application area). Any fault makes the whole read fail.
#include <cstdint>
#include <istream>
#include <string>

#include "box_update/FlashLayout.h"

namespace stelvane {

struct ImageInfo {
  std::uint8_t deviceCode = 0;
  std::uint8_t versionMajor = 0;
  std::uint8_t versionMinor = 0;
};

// Fills `image` with 0xFF and clears `pages`, then reads records until the
// end-of-file record. False on any fault; the buffers then hold what was stored
// before it. A path that cannot be opened, or that is not a regular file (a
// pipe, a device), is a fault.
bool ReadHexImage(const std::string& path, FlashImage& image, PageFlags& pages);
bool ReadHexImage(std::istream& in, FlashImage& image, PageFlags& pages);

// Highest page among 1..125 whose flag is set, or 0.
std::uint8_t LastUsedPage(const PageFlags& pages);

// The information block at offsets 507..509 of `page`.
ImageInfo ReadImageInfo(const FlashImage& image, std::uint8_t page);

}  // namespace stelvane
