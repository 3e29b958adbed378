#pragma once
// Builds box firmware images and their hex files for tests: valid data
// records of up to 16 bytes, CR LF line ends, then the end-of-file record.
#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "box_update/FlashLayout.h"

namespace stelvane::testing {

// One data record (or another type), upper-case digits, without its line end.
std::string HexRecord(std::uint16_t address, std::span<const std::uint8_t> data,
                      std::uint8_t type = 0x00);

class HexBuilder {
 public:
  HexBuilder();

  void Put(std::uint32_t address, std::span<const std::uint8_t> bytes);
  // A recognisable pattern over the page's first 507 bytes, so that the
  // information block and the two bytes behind it stay the caller's.
  void FillPage(std::uint8_t page, std::uint8_t seed = 0);
  // The information block at offsets 507 to 509 of `page`.
  void SetInfo(std::uint8_t page, std::uint8_t deviceCode, std::uint8_t major, std::uint8_t minor);

  // The image as the box should hold it: 0xFF wherever nothing was put.
  const FlashImage& Image() const { return image_; }
  bool PageUsed(std::uint8_t page) const;
  std::string Text() const;

 private:
  FlashImage image_;
  std::array<bool, kFlashSize> set_{};
};

}  // namespace stelvane::testing
