/*
 * Checks the update file reader from the inside out: single digits, a line's decoding, the
 * splitting into lines, and the counting pass that combines them. The stream tests feed text
 * through SplitLines and CountText, while the path tests use real files in a temporary folder. The
 * last test runs the sample file through both the counting pass and a line-by-line decode, and
 * expects the two totals to agree.
 */
#include "esc_update/UpdateFile.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace stelvane {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// The refused characters include the direct neighbours of the accepted ranges: '/' and ':' around
// the digits, '@' and 'G' around the letters. A range check that is off by one fails here.
TEST(UpdateFileDecode, DigitsAreUpperCaseHexOnly) {
  EXPECT_EQ(HexDigitValue('0'), 0);
  EXPECT_EQ(HexDigitValue('9'), 9);
  EXPECT_EQ(HexDigitValue('A'), 10);
  EXPECT_EQ(HexDigitValue('F'), 15);
  for (char c : {'a', 'f', 'G', '/', ':', '@', ' ', '\r', '\0'}) {
    EXPECT_EQ(HexDigitValue(c), -1) << "char code " << int(c);
  }
  EXPECT_EQ(HexPairToByte('F', '0'), 0xF0);
  EXPECT_EQ(HexPairToByte('0', 'F'), 0x0F);
}

// Whatever the first character is, it becomes 0x3A; the rest is read in pairs and a lone last
// digit is dropped. So ":0A1B7" gives 3A 0A 1B, and the 7 counts only once a C follows it.
TEST(UpdateFileDecode, LineBecomesRecord) {
  const struct {
    std::string line;
    Bytes record;
  } cases[] = {
      {"", {}},
      {":", {0x3A}},
      {":0", {0x3A}},
      {":0A", {0x3A, 0x0A}},
      {"?0A", {0x3A, 0x0A}},
      {":0A1B", {0x3A, 0x0A, 0x1B}},
      {"#0A1B", {0x3A, 0x0A, 0x1B}},
      {":0A1B7", {0x3A, 0x0A, 0x1B}},
      {":0A1B7C", {0x3A, 0x0A, 0x1B, 0x7C}},
      {":FFED", {0x3A, 0xFF, 0xED}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DecodeUpdateLine(c.line), c.record) << '"' << c.line << '"';
  }
}

// Positions count from 1, which leaves 0 to mean that no bad digit was found. In ":0a1B" the 'a'
// is the third character, hence 3. A bad character without a partner at the end is passed over, so
// ":0A\r" gives 0, but in ":0A1\r" the carriage return completes a pair and is reported as 5.
TEST(UpdateFileDecode, FirstNonHexPositionSkipsStartAndLoneLastChar) {
  const struct {
    std::string line;
    std::size_t position;
  } cases[] = {
      {"", 0},
      {"x", 0},
      {"x0A", 0},
      {":0A1Bz", 0},
      {":0a1B", 3},
      {": 0A", 2},
      {":0A1G2C", 5},
      {":0A1B2g", 7},
      {":0A\r", 0},
      {":0A1\r", 5},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FirstNonHexPosition(c.line), c.position) << '"' << c.line << '"';
  }
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> lines;
  std::string line;
  while (ReadUpdateLine(in, line)) lines.push_back(line);
  return lines;
}

// A feed ends a line rather than starting a new one, so ":01\n" is one line and not two, while a
// last line without a feed still counts.
TEST(UpdateFileLines, LineEnds) {
  using Lines = std::vector<std::string>;
  const struct {
    std::string text;
    Lines lines;
  } cases[] = {
      {"", {}},
      {"\n", {""}},
      {":01", {":01"}},
      {":01\n", {":01"}},
      {":01\r\n", {":01"}},
      {":01\n\n", {":01", ""}},
      {":01\r\n\r\n", {":01", ""}},
      {":01\r\n\r\n:02", {":01", "", ":02"}},
      {":01\n:02\r\n:03", {":01", ":02", ":03"}},
      // A carriage return belongs to the line end only right before a feed.
      {":0\r1\n", {":0\r1"}},
      {":01\r", {":01\r"}},
      {":01\r\r\n", {":01\r"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SplitLines(c.text), c.lines) << ::testing::PrintToString(c.text);
  }
}

TEST(UpdateFileLines, LongLineIsReadWhole) {
  const std::string longLine = ":" + std::string(999'999, '7');
  const auto lines = SplitLines(longLine + "\r\n:00\r\n");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], longLine);
  // The 999,999 digits make 499,999 pairs with one digit left over; the start byte brings the
  // record to 500,000.
  EXPECT_EQ(DecodeUpdateLine(lines[0]).size(), 500'000u);
}

CountResult CountText(const std::string& text) {
  std::istringstream in(text);
  return CountUpdateBytes(in);
}

// The total counts decoded bytes, start byte included: ":0A1B" gives 3 and ":00" gives 2, together
// 5. Empty lines add to the line count but not to the total, and a file made only of them has no
// data. At a bad digit the count stops: the total covers the lines before it, and both line
// numbers name the bad line, counting empty ones.
TEST(UpdateFileCount, TotalsAndErrors) {
  const struct {
    std::string text;
    CountError error;
    std::int64_t total;
    std::uint64_t lines;
    std::uint64_t line;
  } cases[] = {
      {":0A1B\r\n:00\r\n", CountError::None, 5, 2, 0},
      {":0A1B\n:00\n", CountError::None, 5, 2, 0},
      {":0A1B\n:00", CountError::None, 5, 2, 0},
      {":0A1B\n\n\n:00\n\n", CountError::None, 5, 5, 0},
      {":0A1Bz\n", CountError::None, 3, 1, 0},
      {":\n", CountError::None, 1, 1, 0},
      {"", CountError::NoData, 0, 0, 0},
      {"\n", CountError::NoData, 0, 1, 0},
      {"\r\n\r\n\n", CountError::NoData, 0, 3, 0},
      {":0A1B\n:0a\n:0G\n", CountError::NonHexDigit, 3, 2, 2},
      {":00\r\n\r\n:0 \r\n", CountError::NonHexDigit, 2, 3, 3},
      {"x0G", CountError::NonHexDigit, 0, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text));
    const CountResult r = CountText(c.text);
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(r.total, c.total);
    EXPECT_EQ(r.lines, c.lines);
    EXPECT_EQ(r.line, c.line);
  }
}

TEST(UpdateFileCount, TotalAboveTheLimitIsRefusedAtOnce) {
  std::istringstream atLimit(":0A1B\n:0A1B\n");
  // Two lines of 3 bytes reach the limit of 6 exactly, which is still accepted. Below, the lone
  // ":" on the third line adds one byte and makes 7.
  const CountResult ok = CountUpdateBytes(atLimit, 6);
  EXPECT_EQ(ok.error, CountError::None);
  EXPECT_EQ(ok.total, 6);

  // The bad line behind the limit is never reached.
  std::istringstream overLimit(":0A1B\n:0A1B\n:\n:zz\n");
  const CountResult over = CountUpdateBytes(overLimit, 6);
  EXPECT_EQ(over.error, CountError::TooLarge);
  EXPECT_EQ(over.lines, 3u);
}

// Delivers its text, then fails the way a disk error surfaces in a stream.
class FailingText : public std::streambuf {
 public:
  explicit FailingText(std::string text) : text_(std::move(text)) {
    // The read area points into the member, not the parameter, which has been moved from by now.
    // With no characters left in it, the next read calls underflow.
    setg(text_.data(), text_.data(), text_.data() + text_.size());
  }

 protected:
  // The istream catches this and sets its bad bit instead of passing the exception on, so a reader
  // sees only a failed read, much as it would at the end of the text.
  int_type underflow() override { throw std::runtime_error("read error"); }

 private:
  std::string text_;
};

// The failure must win over what the text alone would give: a valid total for the first, a line
// cut short for the second, and NoData for the empty one.
TEST(UpdateFileCount, ReadErrorIsNotTakenForTheEnd) {
  for (const std::string text : {":0A1B\r\n:00\r\n", ":0A1B\r\n:0", ""}) {
    SCOPED_TRACE(::testing::PrintToString(text));
    FailingText buf(text);
    std::istream in(&buf);
    EXPECT_EQ(CountUpdateBytes(in).error, CountError::ReadFailed);
  }
}

class UpdateFilePath : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so no test sees files left by another.
  testing::TempDir dir;
};

TEST_F(UpdateFilePath, ReadsARegularFile) {
  const CountResult r = CountUpdateBytes(dir.Write("C4610100.vx", ":0A1B\r\n:00\r\n"));
  EXPECT_EQ(r.error, CountError::None);
  EXPECT_EQ(r.total, 5);
  EXPECT_EQ(r.lines, 2u);
}

TEST_F(UpdateFilePath, RefusesWhatIsNotARegularFile) {
// No named pipes in the file system on Windows, nor in Node's under
// WebAssembly (mkfifo makes a regular file there).
#if !defined(_WIN32) && !defined(__EMSCRIPTEN__)
  const fs::path fifo = dir.Path() / "pipe.vx";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
  // A writer holds the pipe open with a line waiting, so a reader that took
  // the pipe would report that line's fault at once instead of hanging.
  const int writer = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
  // Opening for both reading and writing lets this one descriptor hold the pipe open without a
  // second process.
  ASSERT_GE(writer, 0) << std::strerror(errno);
  const std::string waiting = ":zz\n";
  ASSERT_EQ(::write(writer, waiting.data(), waiting.size()), ssize_t(waiting.size()));
  EXPECT_EQ(CountUpdateBytes(fifo.string()).error, CountError::CannotOpen);
  ::close(writer);
#endif
  // A folder and a missing file give the same error as the pipe, so a caller cannot tell them
  // apart by it.
  EXPECT_EQ(CountUpdateBytes(dir.Path().string()).error, CountError::CannotOpen);
  EXPECT_EQ(CountUpdateBytes((dir.Path() / "missing.vx").string()).error, CountError::CannotOpen);
  // The device delivers zero bytes without end, so a reader that took it would find neither a line
  // end nor the end of the file.
  if (fs::exists("/dev/zero")) {
    EXPECT_EQ(CountUpdateBytes(std::string("/dev/zero")).error, CountError::CannotOpen);
  }
}

TEST(UpdateFileSample, DemoFileIsAcceptedAndHoldsChecksummedRecords) {
  // Found relative to this source file, so the working directory does not matter, but the source
  // tree must be there at run time.
  const fs::path sample = fs::path(__FILE__).parent_path().parent_path() / "samples" / "C4610100.vx";
  const CountResult r = CountUpdateBytes(sample.string());
  ASSERT_EQ(r.error, CountError::None);
  EXPECT_GE(r.lines, 60u);

  std::ifstream in(sample, std::ios::binary);
  std::string line, last;
  std::int64_t total = 0;
  while (ReadUpdateLine(in, line)) {
    const Bytes record = DecodeUpdateLine(line);
    total += static_cast<std::int64_t>(record.size());
    // The smallest record accepted here has the start byte and one more, so the sum below covers
    // at least one byte.
    ASSERT_GE(record.size(), 2u) << line;
    unsigned sum = 0;
    // Byte 0 is the start mark and stays out of the checksum. For ":00000001FF" the sum is 0x01 +
    // 0xFF = 256, which leaves 0.
    for (std::size_t i = 1; i < record.size(); ++i) sum += record[i];
    EXPECT_EQ(sum % 256, 0u) << line;
    last = line;
  }
  EXPECT_EQ(total, r.total);
  // The end-of-file record must come last, so a sample cut off at a line end fails here even
  // though its remaining checksums hold.
  EXPECT_EQ(last, ":00000001FF");
}

}  // namespace
}  // namespace stelvane
