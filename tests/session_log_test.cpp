// The session log: its SHA-256, its time stamps, the home folder kept out of
// it, the window's bounded memory, and the window-system decorator that logs
// every question with its answer and every chosen file.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <fstream>
#include <string>
#include <vector>

#include "log/LoggingWindow.h"
#include "log/Sha256.h"
#include "log/SessionLog.h"
#include "port/Controls.h"
#include "platform/headless/HeadlessWindow.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/FixedWallClock.h"
#include "tests/support/SimHarness.h"
#include "tests/support/TempDir.h"
#include "tests/support/VirtualClock.h"

namespace {

using namespace stelvane;
using stelvane::testing::FixedWallClock;
using stelvane::testing::TempDir;
using stelvane::testing::VirtualClock;

// Checks the session log together with what feeds it and what keeps it. Most of the log tests
// share one path: a fixed wall clock supplies the time, SessionLog turns an event into a line, and
// a sink appends that line to a local vector which the test compares. The decorator and controller
// tests differ only in where the events come from. The digest tests cover the same SHA-256 that
// ends the line of a chosen file. Bytes views its text without copying, so the text must outlive
// the span.
std::span<const std::uint8_t> Bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The lengths reach different padding cases. 56 bytes leave no room in their block for the end
// marker and the 8-byte length (56 + 1 + 8 = 65), so the padding takes a second block; 112 bytes
// end 48 into a block and still fit.
TEST(Sha256, StandardVectors) {
  const std::string million(1'000'000, 'a');
  // The rows hold views, so the million letters need a named string that outlives them. The empty
  // input must stay in row 0, because the check after the loop compares with cases[0].
  const struct {
    std::string_view input;
    const char* digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {million, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) {
    // Traces the length and not the text, which keeps a million letters out of a failure message.
    SCOPED_TRACE(c.input.size());
    EXPECT_EQ(Sha256Hex(Bytes(c.input)), c.digest);
  }
  // A span without a pointer is the empty message too.
  EXPECT_EQ(Sha256Hex(std::span<const std::uint8_t>()), cases[0].digest);
}

TEST(Sha256, PiecesOfEverySizeGiveTheSameDigest) {
  // Updates that straddle the 64-byte blocks and the 56-byte padding edge.
  std::string text;
  // 300 bytes are four blocks of 64 and 44 more, so the message ends inside a block.
  for (int i = 0; i < 300; ++i) text += static_cast<char>('a' + i % 26);
  const std::string whole = Sha256Hex(Bytes(text));
  // Size 129 spans two whole blocks and a byte more in one update, and its last piece is cut short
  // by substr: 129, 129, 42.
  for (std::size_t piece : {1u, 7u, 55u, 56u, 63u, 64u, 65u, 129u}) {
    Sha256 sha;
    for (std::size_t at = 0; at < text.size(); at += piece) {
      sha.Update(Bytes(std::string_view(text).substr(at, piece)));
    }
    const auto digest = sha.Finish();
    std::string hex;
    // Finish gives raw bytes, so they are spelled out here in lowercase, high half first, to be
    // comparable with Sha256Hex.
    for (auto b : digest) {
      static constexpr char d[] = "0123456789abcdef";
      hex += d[b >> 4];
      hex += d[b & 15];
    }
    EXPECT_EQ(hex, whole) << piece;
  }
}

TEST(SessionLog, LinesStartWithTheUtcTimeToTheMillisecond) {
  // The rows take in the epoch itself, milliseconds that need zero padding (007) and the last
  // millisecond of a year.
  const struct {
    std::int64_t ms;
    const char* text;
  } cases[] = {
      {0, "1970-01-01T00:00:00.000Z"},
      {951'782'400'007, "2000-02-29T00:00:00.007Z"},  // a leap day
      {1'797'422'225'123, "2026-12-16T11:57:05.123Z"},
      {4'102'444'799'999, "2099-12-31T23:59:59.999Z"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatUtcMillis(c.ms), c.text);

  FixedWallClock wall;
  wall.now = 1'797'422'225'123;
  SessionLog log(wall, "");
  std::vector<std::string> lines;
  log.AddSink([&](const std::string& l) { lines.push_back(l); });
  log.Event("message box \"Tarvo\": first\nsecond -> OK");
  ASSERT_EQ(lines.size(), 1u);
  // One event, one line: a message's own line breaks do not split it.
  EXPECT_EQ(lines[0], "2026-12-16T11:57:05.123Z message box \"Tarvo\": first | second -> OK");
}

TEST(SessionLog, TheHomeFolderIsWrittenAsTildeExceptInChosenFilePaths) {
  FixedWallClock wall;
  // The folder is given with a trailing slash, yet a bare /home/al must match too, and the slash
  // that follows the folder in a longer path is kept.
  SessionLog log(wall, "/home/al/");
  std::vector<std::string> lines;
  // Cuts the 24 characters of the time stamp and the space after them, so that only the event's
  // own text is compared.
  log.AddSink([&](const std::string& l) { lines.push_back(l.substr(25)); });
  log.Event("Could not write the file /home/al/.local/share/stelvane/Firmware.cfg: denied.");
  // /home/alice begins with the same eight characters but is another folder, so a plain prefix
  // match would wrongly give ~ice/x.
  log.Event("/home/alice/x and /home/al");
  log.FileChosen("/home/al/fw/C4610100.vx", "12 bytes, SHA-256 00");
  EXPECT_EQ(lines[0], "Could not write the file ~/.local/share/stelvane/Firmware.cfg: denied.");
  EXPECT_EQ(lines[1], "/home/alice/x and ~");
  EXPECT_EQ(lines[2], "file chosen: /home/al/fw/C4610100.vx (12 bytes, SHA-256 00)");
}

TEST(LogMemory, KeepsTheNewestLinesWithinItsBound) {
  LogMemory memory(3);
  // With a bound of 3 the first two of five lines fall out, and Dropped counts them: 5 - 3 = 2.
  for (int i = 1; i <= 5; ++i) memory.Add("line " + std::to_string(i));
  EXPECT_EQ(memory.Text(), "line 3\nline 4\nline 5\n");
  EXPECT_EQ(memory.Dropped(), 2u);
}

// What "Save log..." writes in both windows: the kept lines in place of
// whatever the file held, or a message naming the path and the reason.
TEST(SaveLogFile, ReplacesTheFileOrSaysWhyItCannot) {
  TempDir dir;
  // The old text is 29 bytes and the new one 14, so a save that did not truncate would leave a
  // tail of the old log behind.
  const std::string path = dir.Write("saved.log", "an older and much longer log\n");
  EXPECT_EQ(SaveLogFile(path, "line 1\nline 2\n"), "");
  std::ifstream in(path);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "line 1\nline 2\n");

  const std::string missing = (dir.Path() / "no-such-folder" / "saved.log").string();
  EXPECT_EQ(SaveLogFile(missing, "x\n"), "Could not save the log to " + missing + ": No such file or directory");
  const std::string folder = dir.Path().string();
  const std::string error = SaveLogFile(folder, "x\n");
  // rfind from position 0 is a test for the beginning only; the reason after the path may be
  // worded in more than one way.
  EXPECT_EQ(error.rfind("Could not save the log to " + folder + ": ", 0), 0u) << error;
}

#ifndef _WIN32
// A disk that fills during the save, and a pipe chosen in the dialog (which
// no one reads, so that a blocking open would hang the window): each is
// said, with its reason.
TEST(SaveLogFile, SaysWhenTheWriteFailedOrTheFileIsNoFile) {
#ifdef __EMSCRIPTEN__
  GTEST_SKIP() << "the browser's file system has no named pipes nor a file size limit to stand for a full disk";
#endif
  TempDir dir;
  const std::string fifo = (dir.Path() / "pipe").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string full = (dir.Path() / "full.log").string();
  // 64 KiB against a limit of 1024 bytes: the file can be created, but its content cannot be
  // written in full.
  const std::string text(64 * 1024, 'x');
  std::string fullError;
  {
    // The limit lives only in this block, so the comparisons and the pipe case below run without
    // it.
    stelvane::testing::FileSizeLimit limit(1024);
    ASSERT_TRUE(limit.Active());
    fullError = SaveLogFile(full, text);
  }
  EXPECT_EQ(fullError, "Could not save the log to " + full + ": File too large");
  EXPECT_EQ(SaveLogFile(fifo, text), "Could not save the log to " + fifo + ": not a regular file");
}
#endif

TEST(LoggingWindow, LogsEveryQuestionWithItsAnswerAndTheChosenFileWithItsDigest) {
  TempDir dir;
  const std::string path = (dir.Path() / "C4610100.vx").string();
  // The temporary stream is closed at the end of this statement, so the three bytes are in the
  // file before the dialog's answer leads to its digest.
  std::ofstream(path, std::ios::binary) << "abc";

  VirtualClock clock;
  HeadlessWindow inner(clock, (dir.Path() / "app").string(), "app");
  FixedWallClock wall;
  SessionLog log(wall, "");
  std::vector<std::string> lines;
  log.AddSink([&](const std::string& l) { lines.push_back(l.substr(25)); });
  LoggingWindow window(inner, log);

  // Answers are scripted on the inner window while the calls go through the decorator. The box
  // with only an OK button is still expected to log OK, not this No.
  inner.answerQuestion = [](const HeadlessWindow::MessageRecord&) { return MbResult::No; };
  EXPECT_EQ(window.MessageBox("Are you sure?", "app", MbIcon::None, MbButtons::YesNo), MbResult::No);
  window.MessageBox("USB Connection Error!", "Tarvo", MbIcon::Stop, MbButtons::Ok);
  inner.fileAnswers.push_back(path);
  EXPECT_EQ(window.OpenFileDialog("vx", "Update Files (*.vx)|*.vx|"), path);
  // An empty answer stands for a cancelled dialog, which is logged with the extension asked for,
  // as there is no path to name.
  inner.fileAnswers.push_back(std::nullopt);
  EXPECT_FALSE(window.OpenFileDialog("hex", "Hex Files (*.hex)|*.hex|").has_value());

  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "message box \"app\": Are you sure? -> No");
  EXPECT_EQ(lines[1], "message box \"Tarvo\": USB Connection Error! -> OK");
  EXPECT_EQ(lines[2], "file chosen: " + path +
                          " (3 bytes, SHA-256 ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad)");
  EXPECT_EQ(lines[3], "file dialog (.hex): cancelled");
  // What the decorator passes on reaches the window unchanged.
  EXPECT_EQ(inner.Messages().size(), 2u);
}

// Lines of `lines` that contain `part`.
std::size_t Count(const std::vector<std::string>& lines, std::string_view part) {
  std::size_t n = 0;
  // Counts lines, not occurrences: a line that holds the part twice still adds one.
  for (const std::string& l : lines) n += l.find(part) != std::string::npos ? 1 : 0;
  return n;
}

TEST(ControllerLog, EachIdentificationIsLoggedOnceAndAgainWhenItChanges) {
  stelvane::testing::SimHarness h("esc,latency=0");
  FixedWallClock wall;
  SessionLog log(wall, "");
  std::vector<std::string> lines;
  log.AddSink([&](const std::string& l) { lines.push_back(l.substr(25)); });
  // The log is attached before the start, so the first device search is caught as well.
  h.dlg.SetLog(&log);

  h.Start(IDC_ESC);
  ASSERT_TRUE(h.WaitForTarget(TARGET_ESC));
  // Several more ticks find the same ESC: the log says it once.
  h.window.RunUntil([] { return false; }, 4000);
  EXPECT_EQ(Count(lines, "identified: ESC version C4610100"), 1u);
  EXPECT_EQ(Count(lines, "device search: 1 bridge device(s), program box 10C4:EA61 opened"), 1u);
  EXPECT_EQ(Count(lines, "mode: ESC"), 1u);

  h.window.PostCommand(IDC_PROGRAM_BOX);
  ASSERT_TRUE(h.WaitForTarget(TARGET_BOX_BOOTLOADER));
  h.window.RunUntil([] { return false; }, 3000);
  EXPECT_EQ(Count(lines, "mode: PROGRAM BOX"), 1u);
  // The text stops before the version number, so the check does not depend on which version the
  // box reports.
  EXPECT_EQ(Count(lines, "identified: program box in its bootloader: box version "), 1u);
  EXPECT_EQ(Count(lines, "device code 0x81 (C8051F320/1 with 16k Flash), bootloader V"), 1u);
}

}  // namespace
