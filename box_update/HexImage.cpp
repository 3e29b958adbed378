#include "box_update/HexImage.h"

#include <filesystem>
#include <fstream>
#include <system_error>

namespace stelvane {

namespace {

constexpr std::uint8_t kTypeData = 0x00;
constexpr std::uint8_t kTypeEndOfFile = 0x01;

// Anything that is not an upper-case digit counts as 0 rather than failing
// on its own: a damaged or lower-case file is then caught by the checksum.
std::uint8_t DigitValue(char c) {
  if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
  return 0;
}

// Reads exactly `n` raw characters; false when the data ends first.
bool ReadChars(std::istream& in, char* buf, std::streamsize n) {
  in.read(buf, n);
  return in.gcount() == n;
}

bool ReadByte(std::istream& in, std::uint8_t& value) {
  char pair[2];
  if (!ReadChars(in, pair, 2)) return false;
  value = static_cast<std::uint8_t>(DigitValue(pair[0]) * 16 + DigitValue(pair[1]));
  return true;
}

// One record after its colon. `done` is set by the end-of-file record.
bool ReadRecord(std::istream& in, FlashImage& image, PageFlags& pages, bool& done) {
  std::uint8_t count = 0, addrHi = 0, addrLo = 0, type = 0;
  if (!ReadByte(in, count) || !ReadByte(in, addrHi) || !ReadByte(in, addrLo) ||
      !ReadByte(in, type)) {
    return false;
  }
  std::uint8_t sum = static_cast<std::uint8_t>(count + addrHi + addrLo + type);

  // Nothing behind the end record is looked at, not even its checksum, so a
  // file may carry trailing text.
  if (type == kTypeEndOfFile) {
    done = true;
    return true;
  }
  // Only 16-bit data records: an extended address could move data out of
  // the area the box can program.
  if (type != kTypeData) return false;

  const std::uint32_t address = (std::uint32_t{addrHi} << 8) | addrLo;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint8_t b = 0;
    if (!ReadByte(in, b)) return false;
    const std::uint32_t at = address + i;
    // The bootloader's own pages must never receive data.
    if (at < kAppStart || at >= kAppEnd) return false;
    image[at] = b;
    pages[at / kPageSize] = 1;
    sum = static_cast<std::uint8_t>(sum + b);
  }

  std::uint8_t checksum = 0;
  if (!ReadByte(in, checksum)) return false;
  if (static_cast<std::uint8_t>(sum + checksum) != 0) return false;

  // The line end is taken as two characters without looking at them, so a
  // file with one-character line ends loses its next colon and fails.
  char lineEnd[2];
  return ReadChars(in, lineEnd, 2);
}

}  // namespace

bool ReadHexImage(std::istream& in, FlashImage& image, PageFlags& pages) {
  image.fill(0xFF);
  pages.fill(0);
  for (;;) {
    char colon = 0;
    if (!ReadChars(in, &colon, 1) || colon != ':') return false;
    bool done = false;
    if (!ReadRecord(in, image, pages, done)) return false;
    if (done) return true;
  }
}

bool ReadHexImage(const std::string& path, FlashImage& image, PageFlags& pages) {
  image.fill(0xFF);
  pages.fill(0);
  // A pipe would block the reader until someone writes to it, and a device
  // is never an image; both are refused like a file that will not open.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in.is_open()) return false;
  return ReadHexImage(in, image, pages);
}

std::uint8_t LastUsedPage(const PageFlags& pages) {
  // Page 0 holds the bootloader and can never be an image's last page.
  for (std::uint8_t page = kPageCount - 1; page >= 1; --page) {
    if (pages[page] != 0) return page;
  }
  return 0;
}

ImageInfo ReadImageInfo(const FlashImage& image, std::uint8_t page) {
  // Beyond the flash there is nothing programmed: answer as erased flash
  // rather than read outside the image.
  if (page >= kPageCount) return ImageInfo{0xFF, 0xFF, 0xFF};
  const std::size_t base = std::size_t{page} * kPageSize;
  return ImageInfo{
      .deviceCode = image[base + kInfoDeviceCodeOffset],
      .versionMajor = image[base + kInfoVersionMajorOffset],
      .versionMinor = image[base + kInfoVersionMinorOffset],
  };
}

}  // namespace stelvane
