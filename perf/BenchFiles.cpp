/*
 * Builds Intel HEX text in memory, as a flash image or as a run of plain data records, and writes
 * text to disk on request. Data records go through AppendRecord, which adds the checksum, and each
 * text closes with the same end record. The data is computed from the addresses, so equal calls
 * give equal text.
 */
#include "perf/BenchFiles.h"

#include <fstream>
#include <stdexcept>
#include <vector>

#include "box_update/FlashLayout.h"
#include "esc_update/UpdateFile.h"
#include "file/HexDigits.h"

namespace stelvane::bench {

namespace {

void AppendByte(std::string& out, std::uint8_t b) {
  out += kHexDigits[b >> 4];
  out += kHexDigits[b & 0x0F];
}

void AppendRecord(std::string& out, std::uint16_t address, const std::uint8_t* data, std::size_t n,
                  std::uint8_t type = 0x00) {
  out += ':';
  std::uint8_t sum = 0;
  auto put = [&](std::uint8_t b) {
    AppendByte(out, b);
    sum = static_cast<std::uint8_t>(sum + b);
  };
  put(static_cast<std::uint8_t>(n));
  put(static_cast<std::uint8_t>(address >> 8));
  put(static_cast<std::uint8_t>(address & 0xFF));
  put(type);
  for (std::size_t i = 0; i < n; ++i) put(data[i]);
  // The negated sum makes all bytes of a record add up to 0 modulo 256. The end record shows it:
  // 00 00 00 01 sums to 1, so its checksum is FF.
  AppendByte(out, static_cast<std::uint8_t>(-sum));
  out += "\r\n";
}

}  // namespace

namespace {

std::string ImageHex(bool everyPage) {
  std::vector<std::uint8_t> image(kFlashSize, 0xFF);
  const std::size_t first = std::size_t{kFirstPage} * kPageSize;
  // The last two bytes of kLastPage stay 0xFF and get no record, which can leave the final record
  // shorter than 16 bytes.
  const std::size_t end = (std::size_t{kLastPage} + 1) * kPageSize - 2;
  // a * 7 alone repeats every 256 bytes; a >> 9 shifts the pattern by one every 512, so address 0
  // holds 00 and address 512 holds 01.
  for (std::size_t a = first; a < end; ++a) image[a] = static_cast<std::uint8_t>(a * 7 + (a >> 9));
  const std::size_t info = std::size_t{kLastPage} * kPageSize;
  // Set after the fill, which would otherwise overwrite these fields.
  image[info + kInfoDeviceCodeOffset] = kBenchDeviceCode;
  image[info + kInfoVersionMajorOffset] = 0x01;
  image[info + kInfoVersionMinorOffset] = 0x03;

  std::string text;
  for (std::size_t a = first; a < end; a += 16) {
    const std::size_t page = a / kPageSize;
    if (!everyPage && page != kFirstPage && page != kLastPage) continue;
    const std::size_t n = std::min<std::size_t>(16, end - a);
    AppendRecord(text, static_cast<std::uint16_t>(a), &image[a], n);
  }
  text += ":00000001FF\r\n";
  return text;
}

}  // namespace

std::string FullImageHex() { return ImageHex(true); }
std::string TwoPageImageHex() { return ImageHex(false); }

std::string UpdateFileText(std::size_t records) {
  std::string text;
  std::uint8_t data[16];
  std::uint32_t address = 0;
  for (std::size_t r = 0; r < records; ++r, address += 16) {
    for (int i = 0; i < 16; ++i) data[i] = static_cast<std::uint8_t>(address + i * 13);
    // The address field has 16 bits: 4096 records reach FFFF, and the next one starts at 0000
    // again.
    AppendRecord(text, static_cast<std::uint16_t>(address), data, 16);
  }
  text += ":00000001FF\r\n";
  return text;
}

void WriteFile(const std::string& path, const std::string& text) {
  // Binary, so that the "\r\n" already in the text is not expanded again on Windows.
  std::ofstream out(path, std::ios::binary);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace stelvane::bench
