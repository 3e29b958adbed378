#pragma once
// The inputs every benchmark works on, made the same way each time so runs
// compare: a full-size box image and ESC update files of a chosen size.
#include <cstddef>
#include <cstdint>
#include <string>

namespace stelvane::bench {

// Device code and version written into the full-size image's information
// block; the simulated box is set up to match (a 64k chip, last page 124).
inline constexpr std::uint8_t kBenchDeviceCode = 0x84;
inline constexpr std::uint8_t kFirstPage = 10;
inline constexpr std::uint8_t kLastPage = 124;

// Every page from 10 to 124 holds data, in 16-byte records with CR LF line
// ends, then the end record. The last two bytes of page 124 stay FF: the box
// keeps its validation signature there.
std::string FullImageHex();
// The same image with data in its first and last page only: beside the full
// one, it tells what an update costs per page from what it costs at all.
std::string TwoPageImageHex();

// An ESC update file of `records` records of 16 data bytes (lines of 43
// characters and CR LF), then the end record.
std::string UpdateFileText(std::size_t records);
// Records for a file of about `bytes` characters.
inline std::size_t RecordsForFileSize(std::size_t bytes) { return bytes / 45; }

// Writes `text` to `path`; throws on failure.
void WriteFile(const std::string& path, const std::string& text);

}  // namespace stelvane::bench
