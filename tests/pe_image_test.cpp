// The Windows library header reader that `doctor` uses on the bridge
// library: a library's machine and the entries it exports by number, from
// small PE files built here, and damaged ones that must be refused without
// reading outside the bytes.
#include "platform/win32/PeImage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace stelvane::win32 {
namespace {

using Bytes = std::vector<std::uint8_t>;

void Put(Bytes& b, std::size_t at, std::uint32_t value, int width) {
  if (b.size() < at + width) b.resize(at + width);
  for (int i = 0; i < width; ++i) b[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The layout the bridge library has: "MZ", the PE header at 0x40, one section
// at RVA 0x1000 (file offset 0x200) holding the export directory and, at
// RVA 0x1040, its address table from ordinal `base` on; a zero address is a
// gap in the numbering.
constexpr std::size_t kPe = 0x40, kSection = 0x200, kExports = 0x200, kAddresses = 0x240;
Bytes Library(std::uint16_t machine, bool pe32Plus, std::uint32_t base, const std::vector<std::uint32_t>& addresses) {
  Bytes b(0x400, 0);
  Put(b, 0, 0x5A4D, 2);
  Put(b, 0x3C, kPe, 4);
  Put(b, kPe, 0x00004550, 4);
  const std::size_t coff = kPe + 4, optional = coff + 20;
  const std::uint16_t optionalSize = pe32Plus ? 0xF0 : 0xE0;
  Put(b, coff, machine, 2);
  Put(b, coff + 2, 1, 2);  // one section
  Put(b, coff + 16, optionalSize, 2);
  Put(b, optional, pe32Plus ? 0x20B : 0x10B, 2);
  const std::size_t dirs = optional + (pe32Plus ? 112 : 96);
  Put(b, dirs - 4, 16, 4);      // data directories
  Put(b, dirs, 0x1000, 4);      // the export table's RVA
  Put(b, dirs + 4, 0x100, 4);   // and size
  const std::size_t section = optional + optionalSize;
  Put(b, section + 8, 0x200, 4);    // virtual size
  Put(b, section + 12, 0x1000, 4);  // RVA
  Put(b, section + 16, 0x200, 4);   // size in the file
  Put(b, section + 20, kSection, 4);
  Put(b, kExports + 16, base, 4);
  Put(b, kExports + 20, static_cast<std::uint32_t>(addresses.size()), 4);
  Put(b, kExports + 28, 0x1040, 4);
  for (std::size_t i = 0; i < addresses.size(); ++i) Put(b, kAddresses + 4 * i, addresses[i], 4);
  return b;
}

// Ordinals 1 to 12 with gaps at 5, 8, 9 and 11: the eight the program calls.
const std::vector<std::uint32_t> kEightEntries = {0x1100, 0x1110, 0x1120, 0x1130, 0,      0x1140,
                                                  0x1150, 0,      0,      0x1160, 0,      0x1170};

TEST(PeImage, ReadsTheMachineAndTheNumberedEntriesOfBothHeaderKinds) {
  const std::set<std::uint32_t> eight{1, 2, 3, 4, 6, 7, 10, 12};
  for (const auto& [machine, plus] : {std::pair{kMachineX64, true}, std::pair{kMachineX86, false}}) {
    PeImage image;
    std::string error;
    ASSERT_TRUE(ReadPeImage(Library(machine, plus, 1, kEightEntries), image, error)) << error;
    EXPECT_EQ(image.machine, machine);
    EXPECT_EQ(image.ordinals, eight);
  }
  // Numbering from another base, and a library with no export table at all.
  PeImage image;
  std::string error;
  ASSERT_TRUE(ReadPeImage(Library(kMachineX64, true, 10, {0x1100, 0, 0x1110}), image, error));
  EXPECT_EQ(image.ordinals, (std::set<std::uint32_t>{10, 12}));
  Bytes none = Library(kMachineX64, true, 1, {});
  Put(none, kPe + 24 + 112, 0, 4);
  ASSERT_TRUE(ReadPeImage(none, image, error));
  EXPECT_TRUE(image.ordinals.empty());

  EXPECT_EQ(MachineText(kMachineX86), "32-bit (x86)");
  EXPECT_EQ(MachineText(kMachineX64), "64-bit (x86-64)");
  EXPECT_EQ(MachineText(0x01C4), "machine 0x01C4");
}

TEST(PeImage, DamagedFilesAreRefusedWithTheirReason) {
  const Bytes good = Library(kMachineX64, true, 1, kEightEntries);
  constexpr std::size_t section = kPe + 24 + 0xF0;
  const struct {
    const char* name;
    std::function<void(Bytes&)> damage;
    const char* reason;
  } cases[] = {
      {"empty", [](Bytes& b) { b.clear(); }, "no MZ header"},
      {"text", [](Bytes& b) { b.assign({'h', 'e', 'l', 'l', 'o'}); }, "no MZ header"},
      {"only the MZ header", [](Bytes& b) { b.resize(0x3E); }, "no PE header"},
      {"PE header past the end", [](Bytes& b) { Put(b, 0x3C, 0xFFFFFFF0, 4); }, "no PE header"},
      {"cut inside the PE header", [](Bytes& b) { b.resize(kPe + 30); }, "PE header is damaged"},
      {"unknown optional header", [](Bytes& b) { Put(b, kPe + 24, 0x107, 2); }, "PE header is damaged"},
      {"optional header too short for its directories",
       [](Bytes& b) { Put(b, kPe + 4 + 16, 0x10, 2); }, "PE header is damaged"},
      {"export table in no section", [](Bytes& b) { Put(b, kPe + 24 + 112, 0x9000, 4); }, "outside the file"},
      {"section past the end", [](Bytes& b) { Put(b, section + 20, 0x7FFFFFFF, 4); }, "outside the file"},
      {"address table past its section",
       [](Bytes& b) { Put(b, kExports + 28, 0x11F0, 4); }, "outside the file"},
      {"cut inside the address table", [](Bytes& b) { b.resize(kAddresses + 8); }, "outside the file"},
      {"a count no library has", [](Bytes& b) { Put(b, kExports + 20, 0xFFFFFFFF, 4); }, "damaged"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes b = good;
    c.damage(b);
    PeImage image;
    std::string error;
    EXPECT_FALSE(ReadPeImage(b, image, error));
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace stelvane::win32
