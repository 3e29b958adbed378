// Strange files chosen for either update, run through SELECT against the
// simulator: each ends with its message, or for an update file that is valid
// in its own terms with a correct transfer, and the window is usable again.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <fstream>
#include <string>
#include <vector>

#include "box_update/ValidationSignature.h"
#include "esc_update/EscTransfer.h"
#include "esc_update/UpdateFile.h"
#include "sim/SimBoxBootloader.h"
#include "sim/SimFiles.h"
#include "tests/support/HexBuilder.h"
#include "tests/support/SimUpdateRun.h"
#include "tests/support/DialogPeer.h"

namespace stelvane::testing {
namespace {

constexpr std::size_t kMillion = 1'000'000;

std::string Binary() {
  std::string s;
  for (int round = 0; round < 4; ++round) {
    for (int b = 0; b < 256; ++b) s += static_cast<char>(b);
  }
  return s;
}

std::string WithLineEnd(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// ---------------------------------------------------------------- hex ----

// A valid image for the simulated box (device 81, version 1.3).
std::string GoodHex() {
  HexBuilder hex;
  hex.FillPage(10, 1);
  hex.SetInfo(29, 0x81, 1, 3);
  return hex.Text();
}

struct BadHex {
  const char* name;
  std::string (*content)();
};

const BadHex kBadHexFiles[] = {
    {"empty", [] { return std::string(); }},
    {"binary", Binary},
    {"byte_order_mark", [] { return "\xEF\xBB\xBF" + GoodHex(); }},
    {"lf_only", [] { return WithLineEnd(GoodHex(), "\r\n", "\n"); }},
    {"lower_case_digits",
     [] {
       std::string s = GoodHex();
       for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
       return s;
     }},
    {"missing_end_record",
     [] {
       const std::string s = GoodHex();
       return s.substr(0, s.rfind(":00000001FF"));
     }},
    {"below_application_area",
     [] {
       const std::uint8_t b[] = {0xAA};
       return HexRecord(0x13FF, b) + "\r\n" + GoodHex();
     }},
    {"reaching_past_flash",
     [] {
       const std::uint8_t b[] = {0xAA, 0xBB};
       return HexRecord(0xFBFF, b) + "\r\n" + GoodHex();
     }},
    // A data record announcing 255 bytes, followed by a million digits.
    {"million_character_line", [] { return ":FF140000" + std::string(kMillion, 'A') + "\r\n" + GoodHex(); }},
};

class BadHexFile : public ::testing::TestWithParam<BadHex> {};

TEST_P(BadHexFile, IsRefusedWithNothingSentToTheBox) {
  SimUpdateRun run;
  ASSERT_TRUE(run.Find(IDC_PROGRAM_BOX, TARGET_BOX_BOOTLOADER));
  const FlashImage before = run.h.bridge.Box()->Bootloader().Flash();
  const std::uint32_t writesBefore = run.h.bridge.WriteCalls();

  run.Select(run.files.Write("image.hex", GetParam().content()));

  EXPECT_EQ(run.MessagesSinceSelect(), std::vector<std::string>{kHexReadError});
  EXPECT_EQ(Peer(run.h.dlg).m_lastOutcome, UpdateOutcome::Failed);
  EXPECT_EQ(run.h.bridge.WriteCalls(), writesBefore);
  EXPECT_TRUE(run.h.bridge.Box()->Bootloader().Flash() == before);
  EXPECT_EQ(Peer(run.h.dlg).m_nTarget, TARGET_NONE);
  run.ExpectIdleAgain(kPollAfterBoxUpdateMs);
}

INSTANTIATE_TEST_SUITE_P(Files, BadHexFile, ::testing::ValuesIn(kBadHexFiles),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(BadHexFile, TheGoodFileTheCasesStartFromIsLoaded) {
  // Without this the cases above could pass on a file that never worked.
  SimUpdateRun run;
  ASSERT_TRUE(run.Find(IDC_PROGRAM_BOX, TARGET_BOX_BOOTLOADER));
  run.Select(run.files.Write("image.hex", GoodHex()));
  EXPECT_TRUE(run.MessagesSinceSelect().empty());
  EXPECT_EQ(Peer(run.h.dlg).m_lastOutcome, UpdateOutcome::Succeeded);
}

// ---------------------------------------------------------- update file ----

// Two data records and the end record, as the ESC's bootloader takes them.
std::string GoodUpdate() {
  const std::uint8_t a[] = {1, 2, 3, 4};
  const std::uint8_t b[] = {5, 6};
  return HexRecord(0x0000, a) + "\r\n" + HexRecord(0x0004, b) + "\r\n" + HexRecord(0, {}, 0x01) +
         "\r\n";
}
const std::vector<std::uint8_t> kGoodUpdateImage = {1, 2, 3, 4, 5, 6};

struct OddUpdate {
  const char* name;
  std::string (*content)();
  // Empty: the file is valid and must arrive whole.
  std::string message;
};

std::string NoDataText() { return "Read File Error!\nThe file holds no update data."; }

const OddUpdate kOddUpdateFiles[] = {
    {"empty", [] { return std::string(); }, NoDataText()},
    {"only_empty_lines", [] { return std::string("\r\n\n\r\n"); }, NoDataText()},
    // The first line ends at the byte 0x0A and holds 0x01 where a digit belongs.
    {"binary", Binary, NonHexLineText(1)},
    {"non_hex_character",
     [] {
       std::string s = GoodUpdate();
       s[s.find("\r\n") + 2 + 5] = 'G';
       return s;
     },
     NonHexLineText(2)},
    {"lower_case_digits", [] { return std::string(":0a0b\r\n"); }, NonHexLineText(1)},
    {"byte_order_mark", [] { return "\xEF\xBB\xBF" + GoodUpdate(); }, NonHexLineText(1)},
    {"million_character_line_with_bad_digit_at_its_end",
     [] { return GoodUpdate() + ":" + std::string(kMillion - 1, 'A') + "G\r\n"; }, NonHexLineText(4)},
    // Valid in the update file's own terms: it does not look into its records.
    {"lf_only", [] { return WithLineEnd(GoodUpdate(), "\r\n", "\n"); }, ""},
    {"no_end_record", [] { return GoodUpdate().substr(0, GoodUpdate().rfind(":00000001FF")); }, ""},
    {"no_final_line_end", [] { return GoodUpdate().substr(0, GoodUpdate().size() - 2); }, ""},
};

class OddUpdateFile : public ::testing::TestWithParam<OddUpdate> {};

TEST_P(OddUpdateFile, IsRefusedBeforeTheEscIsTouchedOrArrivesWhole) {
  SimUpdateRun run;
  ASSERT_TRUE(run.Find(IDC_ESC, TARGET_ESC));
  const std::uint32_t writesBefore = run.h.bridge.WriteCalls();

  run.Select(run.files.Write(kEscFileName, GetParam().content()));

  const auto messages = run.MessagesSinceSelect();
  if (GetParam().message.empty()) {
    EXPECT_TRUE(messages.empty()) << messages.front();
    EXPECT_EQ(Peer(run.h.dlg).m_lastOutcome, UpdateOutcome::Succeeded);
    EXPECT_EQ(Peer(run.h.dlg).m_progress.Text(), kEscSuccessText);
    const sim::SimEsc& esc = run.h.bridge.Box()->Esc();
    EXPECT_EQ(esc.Image(), kGoodUpdateImage);
  } else {
    EXPECT_EQ(messages, std::vector<std::string>{GetParam().message});
    EXPECT_EQ(Peer(run.h.dlg).m_lastOutcome, UpdateOutcome::Failed);
    // Refused in the counting pass: not a byte went out, the ESC stays where
    // it was and the poll keeps it as the target.
    EXPECT_EQ(run.h.bridge.WriteCalls(), writesBefore);
    EXPECT_FALSE(run.h.bridge.Box()->Esc().InBootloader());
    EXPECT_EQ(Peer(run.h.dlg).m_nTarget, TARGET_ESC);
  }
  run.ExpectIdleAgain(kPollAfterEscUpdateMs);
}

INSTANTIATE_TEST_SUITE_P(Files, OddUpdateFile, ::testing::ValuesIn(kOddUpdateFiles),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(OddUpdateFile, MillionCharacterRecordIsSentWholeAndItsRefusalReported) {
  // Valid digits throughout, so the file passes the count; no ESC takes a
  // record that long, and the update must say so rather than stall or crash.
  SimUpdateRun run;
  ASSERT_TRUE(run.Find(IDC_ESC, TARGET_ESC));
  const std::uint32_t writesBefore = run.h.bridge.WriteCalls();
  run.Select(run.files.Write(kEscFileName, ":" + std::string(kMillion, 'A') + "\r\n"));

  EXPECT_EQ(run.MessagesSinceSelect(),
            std::vector<std::string>{"1% Update Error: Data receive error!"});
  // Three entry commands, then the record byte by byte: 0x3A and 500,000 bytes.
  EXPECT_EQ(run.h.bridge.WriteCalls() - writesBefore, 3u + 1u + kMillion / 2);
  EXPECT_EQ(Peer(run.h.dlg).m_nTarget, TARGET_NONE);
  run.ExpectIdleAgain(kPollAfterEscUpdateMs);
}

// ----------------------------------------------------- a very large file ----

long PeakResidentKb() {
#ifdef _WIN32
  return 0;  // not measured there; the test below skips itself
#else
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
#endif
}

TEST(LargeUpdateFile, HundredMegabytesAreCountedInConstantMemoryWithRightPercentages) {
#ifdef _WIN32
  GTEST_SKIP() << "peak memory is measured on Linux only; the counting code is the same";
#endif
  // 100 MB of 50-character lines (25 record bytes each): a byte total of
  // 50,000,000, where sent * 100 no longer fits in 32 bits half way through.
  constexpr std::size_t kLineChars = 49;
  constexpr std::size_t kLines = 100'000'000 / (kLineChars + 1);
  TempDir dir;
  const auto path = dir.Path() / "C4610100_big.vx";
  {
    const std::string line = ":" + std::string(kLineChars - 1, '5') + "\n";
    std::string block;
    for (int i = 0; i < 4096; ++i) block += line;
    std::ofstream out(path, std::ios::binary);
    for (std::size_t written = 0; written < kLines; written += 4096) {
      out.write(block.data(), static_cast<std::streamsize>(std::min<std::size_t>(4096, kLines - written) * line.size()));
    }
  }
  ASSERT_EQ(std::filesystem::file_size(path), 100'000'000u);

  const long peakBefore = PeakResidentKb();
  const CountResult count = CountUpdateBytes(path.string());
  const long growthKb = PeakResidentKb() - peakBefore;

  EXPECT_EQ(count.error, CountError::None);
  EXPECT_EQ(count.lines, kLines);
  EXPECT_EQ(count.total, 50'000'000);
  // Reading the file into memory would cost at least its 100 MB.
  EXPECT_LT(growthKb, 16 * 1024) << "peak memory grew while counting";

  // Record n starts after n * 25 bytes; the record at the half shows 51%, the
  // last one 100%.
  EXPECT_EQ(TransferPercent(0, count.total), 1);
  EXPECT_EQ(TransferPercent(25'000'000, count.total), 51);
  EXPECT_EQ(TransferPercent(49'999'975, count.total), 100);
}

}  // namespace
}  // namespace stelvane::testing
