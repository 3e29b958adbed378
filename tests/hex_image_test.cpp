#include "box_update/HexImage.h"
#include "tests/support/HexBuilder.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <vector>

namespace stelvane {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

const std::string kEof = ":00000001FF";

std::string Record(std::uint16_t address, const Bytes& data, std::uint8_t type = 0x00) {
  return testing::HexRecord(address, data, type);
}

// The records, each with `eol`, followed by the end-of-file record.
std::string File(const std::vector<std::string>& records, const std::string& eol = "\r\n") {
  std::string text;
  for (const auto& r : records) text += r + eol;
  return text + kEof + eol;
}

class HexImageTest : public ::testing::Test {
 protected:
  // Buffers start dirty so that the reader's own reset is visible.
  HexImageTest() {
    image.fill(0x00);
    pages.fill(1);
  }

  bool Read(const std::string& text) {
    std::istringstream in(text);
    return ReadHexImage(in, image, pages);
  }

  std::size_t UsedPageCount() const { return std::count(pages.begin(), pages.end(), 1); }

  FlashImage image;
  PageFlags pages;
};

TEST_F(HexImageTest, EndRecordAloneGivesAnErasedImage) {
  ASSERT_TRUE(Read(File({})));
  EXPECT_TRUE(std::all_of(image.begin(), image.end(), [](auto b) { return b == 0xFF; }));
  EXPECT_EQ(UsedPageCount(), 0u);
  EXPECT_EQ(LastUsedPage(pages), 0);
}

TEST_F(HexImageTest, DataRecordsFillImageAndPageFlags) {
  // The second record straddles the boundary between pages 10 and 11.
  ASSERT_TRUE(Read(File({Record(0x1400, {0x12, 0x34}), Record(0x15FE, {0xAA, 0xBB, 0xCC, 0xDD}),
                         Record(0x3000, {0x00})})));
  EXPECT_EQ(image[0x1400], 0x12);
  EXPECT_EQ(image[0x1401], 0x34);
  EXPECT_EQ(image[0x1402], 0xFF);
  EXPECT_EQ(image[0x15FD], 0xFF);
  EXPECT_EQ(image[0x15FF], 0xBB);
  EXPECT_EQ(image[0x1600], 0xCC);
  EXPECT_EQ(image[0x1601], 0xDD);
  EXPECT_EQ(image[0x3000], 0x00);
  EXPECT_EQ(pages[10], 1);
  EXPECT_EQ(pages[11], 1);
  EXPECT_EQ(pages[0x3000 / 512], 1);
  EXPECT_EQ(UsedPageCount(), 3u);
  EXPECT_EQ(LastUsedPage(pages), 0x3000 / 512);
}

TEST_F(HexImageTest, LaterRecordOverwritesEarlierByte) {
  ASSERT_TRUE(Read(File({Record(0x2000, {0x11, 0x22}), Record(0x2001, {0x33})})));
  EXPECT_EQ(image[0x2000], 0x11);
  EXPECT_EQ(image[0x2001], 0x33);
}

TEST_F(HexImageTest, LineEndsMustBeTwoCharacters) {
  const std::string data = Record(0x1400, {0x01});
  EXPECT_FALSE(Read(File({data}, "\n")));
  // With no data record the end record's line end is never read.
  EXPECT_TRUE(Read(File({}, "\n")));
  // The two characters are not looked at.
  EXPECT_TRUE(Read(data + "xy" + kEof));
  EXPECT_FALSE(Read(data + "\r\n"));
  EXPECT_FALSE(Read(data + "\r"));
}

TEST_F(HexImageTest, AddressesMustStayInsideTheApplicationArea) {
  const struct {
    std::uint16_t address;
    std::size_t count;
    bool ok;
  } cases[] = {
      {0x0000, 1, false}, {0x13FF, 1, false}, {0x13FF, 2, false}, {0x1400, 1, true},
      {0xFBFF, 1, true},  {0xFBF0, 16, true}, {0xFBF1, 16, false}, {0xFC00, 1, false},
      {0xFFFF, 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.address << " x" << std::dec << c.count);
    const std::string bad = File({Record(0x2000, {0x5A}), Record(c.address, Bytes(c.count, 0x42))});
    EXPECT_EQ(Read(bad), c.ok);
  }
}

TEST_F(HexImageTest, OnlyDataAndEndRecordsAreAccepted) {
  for (std::uint8_t type : {0x02, 0x03, 0x04, 0x05, 0x06, 0xFF}) {
    SCOPED_TRACE(int(type));
    // The extended linear address 0 would be harmless, yet it is refused.
    EXPECT_FALSE(Read(File({Record(0x0000, {0x00, 0x00}, type), Record(0x1400, {0x01})})));
  }
}

TEST_F(HexImageTest, ChecksumIsVerified) {
  std::string rec = Record(0x1400, {0x01, 0x02});
  rec.back() = rec.back() == '0' ? '1' : '0';
  EXPECT_FALSE(Read(File({rec})));
  // A record without data still carries a checksum that must hold.
  EXPECT_TRUE(Read(File({Record(0x1400, {})})));
  EXPECT_EQ(UsedPageCount(), 0u);
  EXPECT_FALSE(Read(File({":0014000000"})));
}

TEST_F(HexImageTest, LowerCaseDigitsFailOnTheChecksum) {
  std::string rec = Record(0x1ABC, {0xAB, 0xCD, 0xEF});
  std::transform(rec.begin(), rec.end(), rec.begin(), [](unsigned char c) { return std::tolower(c); });
  EXPECT_FALSE(Read(File({rec})));
}

TEST_F(HexImageTest, NonDigitCountsAsZero) {
  // "G?" stands in for "00": the checksum still holds, so the read succeeds.
  std::string rec = Record(0x1400, {0x7E, 0x00});
  rec.replace(11, 2, "G?");
  ASSERT_TRUE(Read(File({rec})));
  EXPECT_EQ(image[0x1400], 0x7E);
  EXPECT_EQ(image[0x1401], 0x00);
}

TEST_F(HexImageTest, NothingAfterTheEndRecordIsRead) {
  const std::string data = Record(0x1400, {0x01});
  EXPECT_TRUE(Read(File({data}) + "this is not a record\x01\xFF"));
  // Not even the end record's own checksum.
  EXPECT_TRUE(Read(data + "\r\n:0000000100"));
  EXPECT_TRUE(Read(data + "\r\n:00000001"));
  EXPECT_FALSE(Read(data + "\r\n:000000"));
}

TEST_F(HexImageTest, FileMustStartEachRecordWithAColonAndEndWithTheEndRecord) {
  const std::string data = Record(0x1400, {0x99});
  for (const std::string& text : {std::string(""), "\xEF\xBB\xBF" + File({data}), "\r\n" + File({data}),
                                 " " + File({data}), data + "\r\n", data + "\r\n:0114"}) {
    SCOPED_TRACE(::testing::PrintToString(text));
    EXPECT_FALSE(Read(text));
  }
}

TEST_F(HexImageTest, FailedReadKeepsWhatWasStored) {
  ASSERT_FALSE(Read(Record(0x1400, {0x99}) + "\r\n"));
  EXPECT_EQ(image[0x1400], 0x99);
  EXPECT_EQ(pages[10], 1);
}

TEST_F(HexImageTest, LastPageIsAcceptedAndReported) {
  ASSERT_TRUE(Read(File({Record(0x1400, {0x01}), Record(0xFA00, {0x02}), Record(0x2000, {0x03})})));
  EXPECT_EQ(LastUsedPage(pages), 125);
}

TEST(HexImagePages, LastUsedPageNeverReportsPageZero) {
  PageFlags pages{};
  pages[0] = 1;
  EXPECT_EQ(LastUsedPage(pages), 0);
  pages[1] = 1;
  pages[57] = 1;
  EXPECT_EQ(LastUsedPage(pages), 57);
}

TEST(HexImagePages, InfoBlockSitsAtTheEndOfThePage) {
  FlashImage image;
  image.fill(0xFF);
  const std::size_t base = 29 * kPageSize;
  image[base + 506] = 0x11;
  image[base + 507] = 0x81;
  image[base + 508] = 0x01;
  image[base + 509] = 0x03;
  image[base + 510] = 0x22;
  const ImageInfo info = ReadImageInfo(image, 29);
  EXPECT_EQ(info.deviceCode, 0x81);
  EXPECT_EQ(info.versionMajor, 0x01);
  EXPECT_EQ(info.versionMinor, 0x03);
}

class HexImagePath : public ::testing::Test {
 protected:
  HexImagePath() { image.fill(0x00); }

  testing::TempDir dir;
  FlashImage image;
  PageFlags pages{};
};

TEST_F(HexImagePath, ReadsARegularFile) {
  ASSERT_TRUE(ReadHexImage(dir.Write("image.hex", File({Record(0x1400, {0x5A})})), image, pages));
  EXPECT_EQ(image[0x1400], 0x5A);
}

TEST_F(HexImagePath, RefusesWhatIsNotARegularFile) {
// No named pipes in the file system on Windows, nor in Node's under
// WebAssembly (mkfifo makes a regular file there).
#if !defined(_WIN32) && !defined(__EMSCRIPTEN__)
  const fs::path fifo = dir.Path() / "pipe.hex";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
  // A writer holds the pipe open with a whole valid image waiting, so only
  // the refusal itself, not a hang or a fault in the data, gives false.
  const int writer = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(writer, 0) << std::strerror(errno);
  const std::string waiting = File({Record(0x1400, {0x5A})});
  ASSERT_EQ(::write(writer, waiting.data(), waiting.size()), ssize_t(waiting.size()));
  EXPECT_FALSE(ReadHexImage(fifo.string(), image, pages));
  ::close(writer);
#endif
  EXPECT_FALSE(ReadHexImage(dir.Path().string(), image, pages));
  EXPECT_FALSE(ReadHexImage((dir.Path() / "missing.hex").string(), image, pages));
  if (fs::exists("/dev/zero")) {
    EXPECT_FALSE(ReadHexImage("/dev/zero", image, pages));
  }
  // Even a refused path leaves the buffers reset.
  EXPECT_EQ(image[0], 0xFF);
}

TEST(HexImageSample, DemoImageIsForChip81Version13) {
  const fs::path sample =
      fs::path(__FILE__).parent_path().parent_path() / "samples" / "box-0x81-v1.3.hex";
  FlashImage image;
  PageFlags pages;
  ASSERT_TRUE(ReadHexImage(sample.string(), image, pages));
  ASSERT_EQ(LastUsedPage(pages), 29);
  const ImageInfo info = ReadImageInfo(image, 29);
  EXPECT_EQ(info.deviceCode, 0x81);
  EXPECT_EQ(info.versionMajor, 1);
  EXPECT_EQ(info.versionMinor, 3);
  // The box keeps its validation signature in the last two bytes.
  EXPECT_EQ(image[0x3BFE], 0xFF);
  EXPECT_EQ(image[0x3BFF], 0xFF);
  for (std::size_t page = 0; page < kFirstAppPage; ++page) EXPECT_EQ(pages[page], 0) << page;
}

}  // namespace
}  // namespace stelvane
