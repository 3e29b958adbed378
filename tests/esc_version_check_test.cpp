// Whether an update file's name fits the ESC the poll recorded.
#include <filesystem>
#include <optional>

#include "tests/esc_update_fixture.h"
#include "tests/support/DialogPeer.h"

namespace stelvane::testing {
namespace {

void RecordVersion(DialogHarness& h, const std::optional<std::string>& cfg) {
  const auto path = h.exeDir.Path() / "Firmware.cfg";
  if (cfg) {
    h.exeDir.Write("Firmware.cfg", *cfg);
  } else {
    std::filesystem::remove(path);
  }
}

TEST(EscVersionCheck, FirstFiveCharactersOfTitleAndRecordedVersionMustAgree) {
  const struct {
    std::optional<std::string> cfg;  // nothing: no file
    std::string title;
    bool passes;
  } cases[] = {
      {std::nullopt, "anything", true},
      {"", "anything", true},
      {"\n1A0B0C05", "anything", true},  // only the first line counts
      {"1A0B0C05", "1A0B0C05", true},
      {"1A0B0C05", "1A0B0", true},
      {"1A0B0C05", "1A0B0_new", true},
      {"1A0B0C05\r\n", "1A0B0", true},
      {"1A0B0C05", "1A0B1C05", false},
      {"1A0B0C05", "1a0b0C05", false},
      {"1A0B0C05", "1A0B", false},
      {"1A0B0C05", "", false},
      {"1A0", "1A0", true},
      {"1A0", "1A0B0", false},
  };
  DialogHarness h;
  for (const auto& c : cases) {
    RecordVersion(h, c.cfg);
    EXPECT_EQ(h.dlg.CheckUpdateFileVersion(c.title), c.passes)
        << "recorded \"" << c.cfg.value_or("<none>") << "\", title \"" << c.title << '"';
  }
}

// A "Firmware.cfg" that could not be written, or that an earlier run left,
// must not decide for the ESC identified now.
TEST(EscVersionCheck, TheVersionIdentifiedInThisRunWinsOverTheFile) {
  const struct {
    std::optional<std::string> cfg;
    std::string title;
    bool passes;
  } cases[] = {
      {"B0000000", "C4610100", true},   // stale file
      {std::nullopt, "C4610100", true},  // no file could be written
      {std::nullopt, "X9999999", false},
      {"X9999999", "X9999999", false},
  };
  DialogHarness h;
  Peer(h.dlg).m_strVersion = "C4610100";
  for (const auto& c : cases) {
    RecordVersion(h, c.cfg);
    EXPECT_EQ(h.dlg.CheckUpdateFileVersion(c.title), c.passes)
        << "file \"" << c.cfg.value_or("<none>") << "\", title \"" << c.title << '"';
  }
}

TEST(EscVersionCheck, OnlyTheFileTitleIsCompared) {
  const struct {
    std::string relativePath;
    bool passes;
  } cases[] = {
      {"C4610100.vx", true},
      {"C4610_new.old.vx", true},      // the last extension only is dropped
      {"C4610100", true},              // no extension
      {"C4610100.hex", true},          // chosen through "All Files"
      {"C4611.vx/C4610100.vx", true},  // the folder plays no part
      {"C4610100/C4611.vx", false},
      {"c4610100.vx", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.relativePath);
    EscRig t;
    RecordVersion(t.h, "C4610100");
    const auto path = t.h.exeDir.Path() / c.relativePath;
    std::filesystem::create_directories(path.parent_path());
    t.Select(t.h.exeDir.Write(c.relativePath, Line(DataBytes(3)) + "\n"));
    EXPECT_EQ(Peer(t.h.dlg).m_lastOutcome,
              c.passes ? UpdateOutcome::Succeeded : UpdateOutcome::Failed);
  }
}

TEST_F(EscUpdateTest, MismatchLeavesThePollRunningAndTheEscUntouched) {
  RecordVersion(h, "C4610100");
  Select(WriteFile("C4611100.vx", {Line(DataBytes(3))}));
  ASSERT_EQ(h.window.Messages().size(), 1u);
  EXPECT_EQ(h.window.Messages()[0].text, "Read File Error!Please Check File Version!");
  EXPECT_EQ(h.window.Messages()[0].icon, MbIcon::None);
  EXPECT_EQ(h.window.Messages()[0].caption, kTestAppName);
  EXPECT_TRUE(h.bridge.Writes().empty());
  EXPECT_EQ(h.window.TimerPeriod(kPollTimerId), kPollPeriodMs);
  EXPECT_EQ(Peer(h.dlg).m_nTarget, TARGET_NONE);
  EXPECT_EQ(Peer(h.dlg).m_bVersionShown, 0);
  EXPECT_EQ(Peer(h.dlg).m_lastOutcome, UpdateOutcome::Failed);
}

TEST_F(EscUpdateTest, VersionIsReadAfterTheFileDialogHasClosed) {
  // The poll identifies another ESC while the user is choosing.
  RecordVersion(h, "C4610100");
  h.window.whileModal = [this] { RecordVersion(h, "B0000000"); };
  Select(WriteFile("C4610100.vx", {Line(DataBytes(3))}));
  ASSERT_EQ(h.window.Messages().size(), 1u);
  EXPECT_EQ(h.window.Messages()[0].text, "Read File Error!Please Check File Version!");
}

}  // namespace
}  // namespace stelvane::testing
