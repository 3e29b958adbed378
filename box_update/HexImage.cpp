#include "box_update/HexImage.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>

#include "file/HexDigits.h"
#include "file/RegularFile.h"

namespace stelvane {

namespace {

constexpr std::uint8_t kTypeData = 0x00;
constexpr std::uint8_t kTypeEndOfFile = 0x01;

// Colon, count, address and type: where a record's data begins.
constexpr std::size_t kHeaderChars = 9;
// The longest record the reader can take in: header, 255 data bytes,
// checksum and line end. With this much buffered, a record is decoded
// straight from the buffer.
constexpr std::size_t kMaxRecordChars = kHeaderChars + 2 * 255 + 2 + 2;
// Large reads: the stream is asked once per block, not once per character.
constexpr std::size_t kBlockChars = 64 * 1024;

// Bit 4 marks a character that is no upper-case digit. Such a character
// counts as 0 rather than failing on its own: a damaged or lower-case file
// is then caught by the checksum.
constexpr std::uint8_t kNotDigit = 0x10;
constexpr std::array<std::uint8_t, 256> kDigits = HexDigitValues(kNotDigit);

std::uint8_t Digit(char c) { return kDigits[static_cast<unsigned char>(c)]; }

std::uint8_t PairValue(const char* p) {
  return static_cast<std::uint8_t>(((Digit(p[0]) & 0x0F) << 4) | (Digit(p[1]) & 0x0F));
}

// The stream read in blocks; a record's characters are contiguous in `buf`.
class Blocks {
 public:
  explicit Blocks(std::istream& in) : in_(in) {}

  // Makes at least `n` characters available unless the data ends first;
  // returns how many are available.
  std::size_t Ensure(std::size_t n) {
    while (static_cast<std::size_t>(end_ - at_) < n && !ended_) Refill();
    return static_cast<std::size_t>(end_ - at_);
  }
  const char* At() const { return at_; }
  void Skip(std::size_t n) { at_ += n; }
  bool Failed() const { return in_.bad(); }

 private:
  void Refill() {
    const std::size_t kept = static_cast<std::size_t>(end_ - at_);
    std::memmove(buf_.data(), at_, kept);
    in_.read(buf_.data() + kept, static_cast<std::streamsize>(kBlockChars));
    const auto got = static_cast<std::size_t>(in_.gcount());
    if (got < kBlockChars) ended_ = true;
    at_ = buf_.data();
    end_ = at_ + kept + got;
  }

  std::istream& in_;
  std::array<char, kBlockChars + kMaxRecordChars> buf_;
  const char* at_ = buf_.data();
  const char* end_ = buf_.data();
  bool ended_ = false;
};

class Reader {
 public:
  Reader(std::istream& in, FlashImage& image, PageFlags& pages, HexFault* fault)
      : blocks_(in), image_(image), pages_(pages), fault_(fault) {}

  bool Run() {
    for (;;) {
      const std::size_t avail = blocks_.Ensure(kMaxRecordChars);
      if (blocks_.Failed()) return Fail(0, kHexFaultReadError);
      if (avail == 0) return Fail(line_, kHexFaultNoEndRecord);
      const char* p = blocks_.At();
      if (p[0] != ':') {
        // The usual cause: one-character line ends, where the reader took
        // the next record's colon for part of the line end.
        if (!lastEndWasCrLf_) return Fail(lastLine_, kHexFaultLineEnd);
        return Fail(line_, kHexFaultNoColon);
      }
      if (avail < kHeaderChars) return Fail(line_, kHexFaultCutShort);
      const std::uint8_t count = PairValue(p + 1);
      const std::uint8_t addrHi = PairValue(p + 3);
      const std::uint8_t addrLo = PairValue(p + 5);
      const std::uint8_t type = PairValue(p + 7);
      std::uint8_t sum = static_cast<std::uint8_t>(count + addrHi + addrLo + type);

      // Nothing behind the end record is looked at, not even its checksum,
      // so a file may carry trailing text.
      if (type == kTypeEndOfFile) return true;
      // Only 16-bit data records: an extended address could move data out
      // of the area the box can program.
      if (type != kTypeData) return Fail(line_, HexFaultRecordType(type));

      const std::uint32_t address = (std::uint32_t{addrHi} << 8) | addrLo;
      const char* data = p + kHeaderChars;
      for (std::uint32_t i = 0; i < count; ++i) {
        if (avail < kHeaderChars + 2 * (i + 1)) return Fail(line_, kHexFaultCutShort);
        const std::uint8_t b = PairValue(data + 2 * i);
        const std::uint32_t at = address + i;
        // The bootloader's own pages must never receive data.
        if (at < kAppStart || at >= kAppEnd) return Fail(line_, HexFaultAddress(at));
        image_[at] = b;
        pages_[at / kPageSize] = 1;
        sum = static_cast<std::uint8_t>(sum + b);
      }

      const std::size_t checksumAt = kHeaderChars + 2 * std::size_t{count};
      if (avail < checksumAt + 2) return Fail(line_, kHexFaultCutShort);
      if (static_cast<std::uint8_t>(sum + PairValue(p + checksumAt)) != 0) {
        return Fail(line_, ChecksumReason(p, checksumAt + 2));
      }

      // The line end is taken as two characters without looking at them, so
      // a file with one-character line ends loses its next colon and fails.
      // They are looked at only to say so, and to count lines.
      const std::size_t endAt = checksumAt + 2;
      if (avail < endAt + 2) return Fail(line_, kHexFaultLineEnd);
      lastEndWasCrLf_ = p[endAt] == '\r' && p[endAt + 1] == '\n';
      lastLine_ = line_;
      line_ += (p[endAt] == '\n') + (p[endAt + 1] == '\n');
      blocks_.Skip(endAt + 2);
    }
  }

 private:
  bool Fail(std::uint64_t line, std::string reason) {
    if (fault_ != nullptr) *fault_ = HexFault{line, std::move(reason)};
    return false;
  }

  // A checksum that fails because of a character that is no digit says
  // where that character stands: usually a file written in lower case.
  static std::string ChecksumReason(const char* record, std::size_t length) {
    for (std::size_t k = 1; k < length; ++k) {
      if (Digit(record[k]) & kNotDigit) {
        return std::string(kHexFaultChecksum) + "; column " + std::to_string(k + 1) +
               " is not an upper-case hexadecimal digit";
      }
    }
    return kHexFaultChecksum;
  }

  Blocks blocks_;
  FlashImage& image_;
  PageFlags& pages_;
  HexFault* fault_;
  std::uint64_t line_ = 1;
  std::uint64_t lastLine_ = 1;
  bool lastEndWasCrLf_ = true;
};

std::string HexText(std::uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", digits, static_cast<unsigned>(value));
  return text;
}

}  // namespace

std::string HexFaultRecordType(std::uint8_t type) { return "record type " + HexText(type, 2); }

std::string HexFaultAddress(std::uint32_t address) {
  return "address 0x" + HexText(address, 4) +
         (address < kAppStart ? " below the application area" : " above the application area");
}

bool ReadHexImage(std::istream& in, FlashImage& image, PageFlags& pages, HexFault* fault) {
  image.fill(0xFF);
  pages.fill(0);
  // The block buffer is too large for a small thread's stack.
  auto reader = std::make_unique<Reader>(in, image, pages, fault);
  return reader->Run();
}

bool ReadHexImage(const std::string& path, FlashImage& image, PageFlags& pages, HexFault* fault) {
  image.fill(0xFF);
  pages.fill(0);
  // What is not a regular file is refused like a file that will not open.
  std::ifstream in;
  if (!OpenRegularFile(path, in)) {
    if (fault != nullptr) *fault = HexFault{0, kHexFaultCannotOpen};
    return false;
  }
  return ReadHexImage(in, image, pages, fault);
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
