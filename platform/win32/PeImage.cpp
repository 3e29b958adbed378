#include "platform/win32/PeImage.h"

#include <cstdio>
#include <optional>

namespace stelvane::win32 {

namespace {

// Little-endian fields at file offsets, none read past the end.
class Bytes {
 public:
  explicit Bytes(std::span<const std::uint8_t> b) : b_(b) {}
  bool Has(std::uint64_t offset, std::uint64_t count) const {
    return offset <= b_.size() && count <= b_.size() - offset;
  }
  std::optional<std::uint32_t> U(std::uint64_t offset, int width) const {
    if (!Has(offset, static_cast<std::uint64_t>(width))) return std::nullopt;
    std::uint32_t v = 0;
    for (int i = width - 1; i >= 0; --i) v = (v << 8) | b_[static_cast<std::size_t>(offset) + i];
    return v;
  }

 private:
  std::span<const std::uint8_t> b_;
};

// Offsets in the headers (the PE/COFF layout).
constexpr std::uint64_t kNewHeaderAt = 0x3C;   // in the MZ header: where "PE\0\0" is
constexpr std::uint64_t kCoffSize = 20;        // machine, sections, ..., optional header size
constexpr std::uint32_t kPe32 = 0x10B, kPe32Plus = 0x20B;
constexpr std::uint64_t kSectionSize = 40;
// Export directory: ordinal base at 16, function count at 20, address table at 28.
constexpr std::uint64_t kExportSize = 40;
// More numbered entries than any real library has: a table claiming more is
// damaged, and walking it would only take time.
constexpr std::uint32_t kMaxExports = 65536;

}  // namespace

bool ReadPeImage(std::span<const std::uint8_t> bytes, PeImage& image, std::string& error) {
  image = {};
  const Bytes f(bytes);
  if (f.U(0, 2) != 0x5A4Du) {  // "MZ"
    error = "it is not a Windows program or library (no MZ header)";
    return false;
  }
  const auto pe = f.U(kNewHeaderAt, 4);
  if (!pe || f.U(*pe, 4) != 0x00004550u) {  // "PE\0\0"
    error = "it is not a Windows program or library (no PE header)";
    return false;
  }
  const std::uint64_t coff = std::uint64_t{*pe} + 4, optional = coff + kCoffSize;
  const auto machine = f.U(coff, 2), sections = f.U(coff + 2, 2), optionalSize = f.U(coff + 16, 2);
  const auto magic = f.U(optional, 2);
  if (!machine || !sections || !optionalSize || !magic || (*magic != kPe32 && *magic != kPe32Plus)) {
    error = "its PE header is damaged";
    return false;
  }
  image.machine = static_cast<std::uint16_t>(*machine);

  // The export table's place, the first of the data directories.
  const std::uint64_t dirs = optional + (*magic == kPe32 ? 96 : 112);
  const auto dirCount = f.U(dirs - 4, 4);
  if (!dirCount || dirs + 8 > optional + *optionalSize) {
    error = "its PE header is damaged";
    return false;
  }
  const auto exportRva = f.U(dirs, 4);
  if (*dirCount == 0 || !exportRva || *exportRva == 0) return true;  // exports nothing

  // An address once loaded (RVA) to its offset in the file, through the
  // section that holds it.
  const std::uint64_t table = optional + *optionalSize;
  auto fileOffset = [&](std::uint32_t rva, std::uint64_t count) -> std::optional<std::uint64_t> {
    for (std::uint32_t s = 0; s < *sections; ++s) {
      const std::uint64_t at = table + s * kSectionSize;
      const auto virtualSize = f.U(at + 8, 4), address = f.U(at + 12, 4), rawSize = f.U(at + 16, 4),
                 rawAt = f.U(at + 20, 4);
      if (!virtualSize || !address || !rawSize || !rawAt) return std::nullopt;
      if (rva < *address || rva - *address >= *rawSize) continue;
      const std::uint64_t offset = std::uint64_t{*rawAt} + (rva - *address);
      // The whole run must lie in the section's bytes and in the file.
      if (std::uint64_t{rva - *address} + count > *rawSize || !f.Has(offset, count)) return std::nullopt;
      return offset;
    }
    return std::nullopt;
  };
  const auto exports = fileOffset(*exportRva, kExportSize);
  if (!exports) {
    error = "its export table lies outside the file";
    return false;
  }
  const auto base = f.U(*exports + 16, 4), count = f.U(*exports + 20, 4), functions = f.U(*exports + 28, 4);
  if (*count > kMaxExports) {
    error = "its export table is damaged";
    return false;
  }
  if (*count == 0) return true;
  const auto addresses = fileOffset(*functions, std::uint64_t{*count} * 4);
  if (!addresses) {
    error = "its export table lies outside the file";
    return false;
  }
  for (std::uint32_t i = 0; i < *count; ++i) {
    // A zero address is a gap in the numbering, not an entry.
    if (f.U(*addresses + std::uint64_t{i} * 4, 4).value_or(0) != 0) image.ordinals.insert(*base + i);
  }
  return true;
}

std::string MachineText(std::uint16_t machine) {
  switch (machine) {
    case kMachineX86: return "32-bit (x86)";
    case kMachineX64: return "64-bit (x86-64)";
    case kMachineArm64: return "64-bit (ARM64)";
    default: break;
  }
  char text[24];
  std::snprintf(text, sizeof text, "machine 0x%04X", machine);
  return text;
}

}  // namespace stelvane::win32
