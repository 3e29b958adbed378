/*
 * Builds an image and its hex text from the bytes a test puts in. One array holds the contents and
 * a second marks which addresses were put, so an address holding a put 0xFF still differs from an
 * untouched one. FillPage and SetInfo both go through Put; Text and PageUsed then read the marks
 * rather than the values.
 */
#include "tests/support/HexBuilder.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace stelvane::testing {

namespace {
constexpr std::size_t kRecordBytes = 16;
}

std::string HexRecord(std::uint16_t address, std::span<const std::uint8_t> data, std::uint8_t type) {
  std::vector<std::uint8_t> body = {static_cast<std::uint8_t>(data.size()),
                                    static_cast<std::uint8_t>(address >> 8),
                                    static_cast<std::uint8_t>(address & 0xFF), type};
  body.insert(body.end(), data.begin(), data.end());
  std::uint8_t sum = 0;
  for (std::uint8_t b : body) sum = static_cast<std::uint8_t>(sum + b);
  // The checksum is the two's complement of the sum, so all the bytes of a record add up to 0
  // modulo 256. An empty record of type 1 at address 0 sums to 0x01 and gets 0xFF, the ending that
  // Text writes out.
  body.push_back(static_cast<std::uint8_t>(-sum));
  std::string text = ":";
  char pair[3];
  for (std::uint8_t b : body) {
    std::snprintf(pair, sizeof pair, "%02X", b);
    text += pair;
  }
  return text;
}

HexBuilder::HexBuilder() { image_.fill(0xFF); }

void HexBuilder::Put(std::uint32_t address, std::span<const std::uint8_t> bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // at() throws for an address past the image; bytes before it are already stored by then.
    image_.at(address + i) = bytes[i];
    set_.at(address + i) = true;
  }
}

void HexBuilder::FillPage(std::uint8_t page, std::uint8_t seed) {
  std::array<std::uint8_t, kInfoDeviceCodeOffset> bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // The cast keeps the value modulo 256: page 2 with seed 0 starts 62, 69, 76.
    bytes[i] = static_cast<std::uint8_t>(i * 7 + page * 31 + seed);
  }
  Put(std::uint32_t{page} * kPageSize, bytes);
}

void HexBuilder::SetInfo(std::uint8_t page, std::uint8_t deviceCode, std::uint8_t major,
                         std::uint8_t minor) {
  const std::array<std::uint8_t, 3> info = {deviceCode, major, minor};
  Put(std::uint32_t{page} * kPageSize + kInfoDeviceCodeOffset, info);
}

bool HexBuilder::PageUsed(std::uint8_t page) const {
  const auto begin = set_.begin() + std::size_t{page} * kPageSize;
  return std::any_of(begin, begin + kPageSize, [](bool b) { return b; });
}

std::string HexBuilder::Text() const {
  std::string text;
  std::size_t a = 0;
  while (a < kFlashSize) {
    if (!set_[a]) {
      ++a;
      continue;
    }
    // A record ends at a gap, at 16 bytes or at the end of flash, and is not aligned: 20 bytes put
    // at 0x0005 give 16 at 0x0005 and 4 at 0x0015.
    std::size_t end = a;
    while (end < kFlashSize && set_[end] && end - a < kRecordBytes) ++end;
    text += HexRecord(static_cast<std::uint16_t>(a),
                      std::span<const std::uint8_t>(image_.data() + a, end - a)) +
            "\r\n";
    a = end;
  }
  return text + ":00000001FF\r\n";
}

}  // namespace stelvane::testing
