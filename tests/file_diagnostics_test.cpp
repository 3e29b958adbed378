// What `check` learns about a refused hex image (the line and the reason)
// and about an update file the update would send as it is (warnings).
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "box_update/HexImage.h"
#include "esc_update/UpdateFile.h"
#include "tests/support/HexBuilder.h"
#include "tests/support/TempDir.h"

namespace stelvane {
namespace {

using Bytes = std::vector<std::uint8_t>;
// The end-of-file record: no data, address 0, type 01. Its bytes add up to 0x100, whose low byte
// is 0, as the checksum demands.
const std::string kEnd = ":00000001FF";

// Inside `stelvane`, `testing` names the project's own helper namespace; GoogleTest's needs the
// leading `::`.
std::string Data(std::uint16_t address, const Bytes& bytes) { return testing::HexRecord(address, bytes); }

// Swaps the last checksum digit for another valid digit, so the record keeps its length and its
// hex form and only the sum is wrong. The record must not be empty, since back() needs a
// character.
std::string WithBadChecksum(std::string record) {
  record.back() = record.back() == '0' ? '1' : '0';
  return record;
}

TEST(HexFaults, NameTheLineAndTheReason) {
  // 0x1400 is the lowest address accepted here: the cases refuse 0x13FF, and at the upper end
  // 0xFC00.
  const std::string a = Data(0x1400, {0x01, 0x02});
  // The cut cases slice this record, ":0114100003D8". Its first 10 characters end halfway through
  // the data byte 03, and its first 11 end just before the checksum D8.
  const std::string b = Data(0x1410, {0x03});
  const struct {
    const char* name;
    std::string text;
    // Counts from 1. A missing end record is reported on the line after the last one: 1 for an
    // empty file, 3 after two records.
    std::uint64_t line;
    std::string reason;
  } cases[] = {
      {"empty file", "", 1, kHexFaultNoEndRecord},
      {"no end record", a + "\r\n" + b + "\r\n", 3, kHexFaultNoEndRecord},
      {"byte order mark", "\xEF\xBB\xBF" + a + "\r\n" + kEnd + "\r\n", 1, kHexFaultNoColon},
      {"space before a record", a + "\r\n " + b + "\r\n" + kEnd + "\r\n", 2, kHexFaultNoColon},
      {"line feeds alone", a + "\n" + b + "\n" + kEnd + "\n", 1, kHexFaultLineEnd},
      {"no line end before the end of the file", a, 1, kHexFaultLineEnd},
      {"record cut in its header", a + "\r\n:0214", 2, kHexFaultCutShort},
      {"record cut in its data", a + "\r\n" + b.substr(0, 10), 2, kHexFaultCutShort},
      {"record cut before its checksum", a + "\r\n" + b.substr(0, 11), 2, kHexFaultCutShort},
      {"bad checksum", a + "\r\n" + WithBadChecksum(b) + "\r\n" + kEnd + "\r\n", 2, kHexFaultChecksum},
      {"lower-case digits", ":01140000ab40\r\n" + kEnd + "\r\n", 1,
       "checksum; column 10 is not an upper-case hexadecimal digit"},
      {"extended segment address", a + "\r\n" + testing::HexRecord(0, Bytes{0x10, 0x00}, 0x02) + "\r\n", 2,
       "record type 02"},
      {"extended linear address to 0", testing::HexRecord(0, Bytes{0x00, 0x00}, 0x04) + "\r\n", 1,
       "record type 04"},
      {"data in the bootloader's pages", a + "\r\n" + b + "\r\n" + Data(0x1300, {0xAA}) + "\r\n", 3,
       "address 0x1300 below the application area"},
      {"data reaching into the bootloader's pages", Data(0x13FF, {0xAA, 0xBB}) + "\r\n", 1,
       "address 0x13FF below the application area"},
      {"data past the flash", Data(0xFBFF, {0xAA, 0xBB}) + "\r\n", 1,
       "address 0xFC00 above the application area"},
      // A two-character line end of two line feeds is taken, and counts two lines.
      {"lines after a blank line", a + "\n\n" + WithBadChecksum(b) + "\r\n", 3, kHexFaultChecksum},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Stream, image, flags and fault are made anew for each case, so a fault left by one case
    // cannot satisfy the next.
    std::istringstream in(c.text);
    FlashImage image;
    PageFlags pages;
    HexFault fault;
    EXPECT_FALSE(ReadHexImage(in, image, pages, &fault));
    EXPECT_EQ(fault.line, c.line);
    EXPECT_EQ(fault.reason, c.reason);
  }
}

TEST(HexFaults, AGoodFileLeavesNoFaultAndAMissingOneIsLineZero) {
  testing::HexBuilder hex;
  hex.FillPage(10, 1);
  hex.SetInfo(29, 0x81, 1, 3);
  testing::TempDir dir;
  FlashImage image;
  PageFlags pages;
  // Starts with values no successful read would produce, so that a line still at 7 shows the read
  // left it alone.
  HexFault fault{7, "untouched"};
  // The text added after the built image must not make the read fail.
  EXPECT_TRUE(ReadHexImage(dir.Write("good.hex", hex.Text() + "trailing text"), image, pages, &fault));
  EXPECT_EQ(fault.line, 7u);
  EXPECT_FALSE(ReadHexImage((dir.Path() / "missing.hex").string(), image, pages, &fault));
  // Lines count from 1, so 0 cannot be mistaken for a place in the file.
  EXPECT_EQ(fault.line, 0u);
  EXPECT_EQ(fault.reason, kHexFaultCannotOpen);
}

// A record line with its checksum made right, so that only what a case
// breaks on purpose is wrong.
std::string Line(Bytes bytes) {
  // The sum wraps at 8 bits and its negative is appended, so all bytes together give 0. For 02 00
  // 10 00 AA BB the sum is 0x177, kept as 0x77, and the checksum is 0x89. The count byte is left
  // as given, which lets cases make it disagree with the data.
  std::uint8_t sum = 0;
  for (auto b : bytes) sum = static_cast<std::uint8_t>(sum + b);
  bytes.push_back(static_cast<std::uint8_t>(-sum));
  std::string text = ":";
  constexpr char kHex[] = "0123456789ABCDEF";
  for (auto b : bytes) text += {kHex[b >> 4], kHex[b & 0x0F]};
  return text;
}

using Kind = UpdateWarningKind;
struct Expected {
  std::uint64_t line;
  Kind kind;
  bool operator==(const Expected&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// Expected; without it a failed comparison would print raw bytes.
void PrintTo(const Expected& e, std::ostream* os) {
  *os << "line " << e.line << " kind " << static_cast<int>(e.kind);
}

TEST(UpdateFileWarnings, NameTheLineOfEachSuspectRecord) {
  const std::string good = Line({0x02, 0x00, 0x10, 0x00, 0xAA, 0xBB});
  const std::string end = Line({0x00, 0x00, 0x00, 0x01});
  const struct {
    const char* name;
    std::string text;
    // In the order they are reported; on one line the count mismatch comes before the checksum. A
    // missing end record is put on the last line, 2 for a file of two, unlike the hex image's
    // fault, which names the line after.
    std::vector<Expected> warnings;
  } cases[] = {
      {"sound file, CR LF", good + "\r\n" + good + "\r\n" + end + "\r\n", {}},
      {"sound file, blank lines, no last line end", good + "\n\n" + end, {}},
      {"count byte says 3, record holds 2", good + "\n" + Line({0x03, 0x00, 0x20, 0x00, 1, 2}) + "\n" + end,
       {{2, Kind::CountMismatch}}},
      {"count byte says 1, record holds 2", Line({0x01, 0x00, 0x20, 0x00, 1, 2}) + "\n" + end,
       {{1, Kind::CountMismatch}}},
      {"bad checksum", good + "\n" + WithBadChecksum(good) + "\n" + end, {{2, Kind::Checksum}}},
      {"both on one line", WithBadChecksum(Line({0x05, 0x00, 0x20, 0x00, 1})) + "\n" + end,
       {{1, Kind::CountMismatch}, {1, Kind::Checksum}}},
      {"line too short for a record", ":\n:0102\n" + end, {{1, Kind::CountMismatch}, {2, Kind::CountMismatch}}},
      {"no end record", good + "\r\n" + good + "\r\n", {{2, Kind::NoEndRecord}}},
      {"end record not last", end + "\n" + good + "\n", {}},
      // Warnings stop where the counting pass refuses the file.
      {"refused at line 3", WithBadChecksum(good) + "\n" + good + "\n:0z\n" + WithBadChecksum(good) + "\n",
       {{1, Kind::Checksum}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::istringstream in(c.text);
    const UpdateFileScan scan = ScanUpdateFile(in);
    std::vector<Expected> got;
    for (const auto& w : scan.warnings) {
      got.push_back({w.line, w.kind});
      EXPECT_FALSE(w.text.empty());
    }
    // Compares whole vectors, so an extra, missing or reordered warning fails too.
    EXPECT_EQ(got, c.warnings);
    // The warnings change nothing of the count.
    std::istringstream again(c.text);
    // Needs its own stream, because the scan has already consumed the first.
    const CountResult count = CountUpdateBytes(again);
    EXPECT_EQ(scan.count.error, count.error);
    EXPECT_EQ(scan.count.total, count.total);
    EXPECT_EQ(scan.count.lines, count.lines);
    EXPECT_EQ(scan.count.line, count.line);
  }
}

TEST(UpdateFileWarnings, TextsSayWhatIsWrong) {
  std::istringstream in(Line({0x03, 0x00, 0x20, 0x00, 1, 2}) + "\n");
  const UpdateFileScan scan = ScanUpdateFile(in);
  // Stops the test on a wrong size, since the lines below index into the vector.
  ASSERT_EQ(scan.warnings.size(), 2u);
  EXPECT_EQ(scan.warnings[0].text, "count byte 03 (3 data bytes), the line holds 2");
  EXPECT_EQ(scan.warnings[1].text, "no end record");
}

TEST(UpdateFileWarnings, AFileDamagedThroughoutKeepsTheFirstAndCountsTheRest) {
  std::string text;
  // Count byte 1 matches the single data byte 0x55, so each copy earns exactly one warning, for
  // its checksum.
  const std::string bad = WithBadChecksum(Line({0x01, 0x00, 0x20, 0x00, 0x55}));
  for (int i = 0; i < 150; ++i) text += bad + "\r\n";
  std::istringstream in(text);
  const UpdateFileScan scan = ScanUpdateFile(in);
  ASSERT_EQ(scan.warnings.size(), kMaxUpdateWarnings);
  EXPECT_EQ(scan.warnings.back().line, kMaxUpdateWarnings);
  // There are 151 warnings in all, 150 checksums and the missing end record; those beyond the
  // limit are only counted.
  EXPECT_EQ(scan.moreWarnings, 150 - kMaxUpdateWarnings + 1);  // and no end record
}

TEST(UpdateFileWarnings, PathThatIsNoFileCannotBeOpened) {
  testing::TempDir dir;
  // The folder exists, and on some systems opening one as a stream succeeds and only reading
  // fails; the result must still be CannotOpen.
  EXPECT_EQ(ScanUpdateFile(dir.Path().string()).count.error, CountError::CannotOpen);
}

// The counting pass judges a line as it streams by: a fault deep inside a
// line that spans many blocks, or a carriage return at a block's edge, is
// found exactly where the whole-line rules put it.
TEST(UpdateFileCount, LinesAcrossBlocksAreJudgedLikeShortOnes) {
  // The expected totals count one for the colon and one per full pair of characters after it.
  // 200,001 digits give 1 + 100,000, the odd last character adding nothing. That lone character is
  // not checked either, so a "z" there passes, but as half of a pair it is refused.
  const std::string digits(200'001, 'A');  // odd: its last character is a digit position
  const struct {
    const char* name;
    std::string text;
    CountError error;
    std::int64_t total;
    // 0 when the file is accepted, otherwise the line refused, counted from 1.
    std::uint64_t line;
  } cases[] = {
      {"long line", ":" + digits + "\r\n:00\n", CountError::None, 100'001 + 2, 0},
      {"long line, bad last digit", ":" + digits + "z\n", CountError::NonHexDigit, 0, 1},
      {"long line, lone bad last char", ":" + digits.substr(1) + "z\r\n", CountError::None, 100'001, 0},
      {"long line, bad char followed by more", ":" + digits.substr(1) + "zA\n", CountError::NonHexDigit, 0, 1},
      {"carriage return inside a line", ":" + digits.substr(1) + "\rAA\n", CountError::NonHexDigit, 0, 1},
      // The carriage return is a block's last character, its line feed the next block's first.
      {"line end split between blocks", ":" + std::string(65'534, 'A') + "\r\n:00\n", CountError::None,
       32'768 + 2, 0},
      {"carriage return ending the data, lone", ":00\r", CountError::None, 2, 0},
      {"carriage return ending the data, in a pair", ":0\r", CountError::NonHexDigit, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::istringstream in(c.text);
    const CountResult r = CountUpdateBytes(in);
    EXPECT_EQ(r.error, c.error);
    // The total is compared only for accepted files; the 0 in the refused rows is a filler.
    if (c.error == CountError::None) {
      EXPECT_EQ(r.total, c.total);
    }
    EXPECT_EQ(r.line, c.line);
  }
}

TEST(UpdateFileDecode, ReusedRecordIsTheSameAsAFreshOne) {
  std::vector<std::uint8_t> record;
  // The order matters: shorter lines follow longer ones in the same vector, so bytes left over
  // from the line before would show as a difference.
  for (std::string line : {":0A1B7C", ":0A", "", "#FFED0", ":00000001FF"}) {
    DecodeUpdateLine(line, record);
    EXPECT_EQ(record, DecodeUpdateLine(line)) << line;
  }
}

}  // namespace
}  // namespace stelvane
