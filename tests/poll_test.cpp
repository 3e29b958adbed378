// The once-a-second status poll in each mode, and what it leaves behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "port/Controls.h"
#include "detect/FirmwareConfig.h"
#include "tests/support/DialogHarness.h"
#include "tests/support/DialogPeer.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

namespace stelvane::testing {
namespace {

using Op = FakeBridge::Op;
using Writes = std::vector<std::vector<std::uint8_t>>;

// A MODE_PROGRAM_BOX tick sends these six bytes as a single write, before it closes the old handle
// and opens a new one.
const std::vector<std::uint8_t> kBootRequest = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x15};
// Nine-byte answer to the 0x00 query. Bytes 6 and 7 arrive as 0x55, 0xAA and are expected back as
// signature 0x55AA, so that field is read high byte first.
const std::vector<std::uint8_t> kInfo81 = {0, 0, 0x12, 0x34, 1, 2, 0x55, 0xAA, 0x81};

// Binary mode keeps line ends as they are on disk. A missing file reads as an empty string, so a
// comparison with the expected version then fails instead of throwing.
std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Everything here is public because the setup functions in the outcome table work on the fixture
// from outside.
struct PollFixture : ::testing::Test {
  DialogHarness h;
  void SetUp() override {
    h.Init();
    // A marker, so a test can tell a text the poll left alone ("old") from one it emptied ("").
    h.window.SetControlText(IDC_VERSION_TEXT, "old");
  }
  // Scripts a box that identifies itself and whose version answer starts with 0xEE; the four bytes
  // EE 01 02 03 are shown as "EE010203".
  void Box() {
    h.bridge.Reply({0xD9}, {0xEE, 0x01, 0x02, 0x03});
    h.bridge.Reply({0x00}, kInfo81);
  }
  // Scripts an ESC that is present (0x26 in answer to 0xD5) and gives `version` to 0xD7. The first
  // three bytes are shown in hex and the fourth in decimal with at least two digits: 0C 46 10 64
  // becomes "C", "46", "10", "100", while a fourth byte of 05 stays "05".
  void Esc(std::vector<std::uint8_t> version = {0x0C, 0x46, 0x10, 0x64, 0, 0, 0}) {
    h.bridge.Reply({0xD5}, {0x26});
    h.bridge.Reply({0xD7}, version);
  }
  std::string VersionText() { return h.window.Control(IDC_VERSION_TEXT).text; }
  std::filesystem::path ConfigFile() { return h.exeDir.Path() / "Firmware.cfg"; }
};

struct OutcomeCase {
  const char* name;
  std::int32_t mode;
  std::function<void(PollFixture&)> setup;
  std::int32_t target;  // expected; the poll starts from TARGET_BOX_BOOTLOADER unless it is in ESC mode
  std::int32_t shown;   // expected; the poll starts from 0
  const char* text;     // control 1050 afterwards
};

class PollOutcomes : public PollFixture, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(PollOutcomes, LeaveTargetFlagAndVersionText) {
  const OutcomeCase& c = GetParam();
  Peer(h.dlg).m_nMode = c.mode;
  // The start value differs from what a successful poll of that mode would set: the box bootloader
  // in ESC mode, the ESC in the other modes. An expected target equal to the start value therefore
  // means that the tick kept it.
  Peer(h.dlg).m_nTarget = c.mode == MODE_ESC ? TARGET_BOX_BOOTLOADER : TARGET_ESC;
  // Runs after the mode and target are set, so a row can override any starting state, as
  // EscDetectWriteFails does with the version flag.
  c.setup(*this);
  h.dlg.PollStatus();
  EXPECT_EQ(Peer(h.dlg).m_nTarget, c.target);
  EXPECT_EQ(Peer(h.dlg).m_bVersionShown, c.shown);
  EXPECT_EQ(VersionText(), c.text);
  EXPECT_EQ(h.bridge.LockViolations(), 0);
}

// The rows separate two kinds of failure: a write that fails keeps the previous target, while an
// ESC that gives no answer resets it to TARGET_NONE. The name function turns each row's name into
// the test's suffix, so names must be unique and contain no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Table, PollOutcomes,
    ::testing::Values(
        OutcomeCase{"NoBox", MODE_ESC, [](PollFixture& f) { Peer(f.h.dlg).m_bUsbConnected = 0; },
                    TARGET_BOX_BOOTLOADER, 0, "old"},
        OutcomeCase{"BoxRequestFails", MODE_PROGRAM_BOX, [](PollFixture& f) { f.h.bridge.FailNext(Op::Write); },
                    TARGET_ESC, 0, "old"},
        OutcomeCase{"BoxReopenFails", MODE_PROGRAM_BOX, [](PollFixture& f) { f.h.bridge.FailNext(Op::Open); },
                    TARGET_ESC, 0, "old"},
        OutcomeCase{"BoxReopened", MODE_PROGRAM_BOX, [](PollFixture& f) { f.Box(); }, TARGET_BOX_BOOTLOADER, 1,
                    "EE010203"},
        OutcomeCase{"RepairAnswered", MODE_ESC,
                    [](PollFixture& f) {
                      f.h.window.SetCheck(IDC_REPAIR_MODE, true);
                      f.h.bridge.Reply({0xD6}, {0xD7});
                    },
                    TARGET_ESC, 0, "old"},
        OutcomeCase{"RepairReadFails", MODE_ESC, [](PollFixture& f) { f.h.window.SetCheck(IDC_REPAIR_MODE, true); },
                    TARGET_NONE, 0, "old"},
        OutcomeCase{"RepairOtherByteKeepsTarget", MODE_ESC,
                    [](PollFixture& f) {
                      f.h.window.SetCheck(IDC_REPAIR_MODE, true);
                      // An answer arrives, but not the 0xD7 that repair mode accepts. This keeps
                      // the target, unlike RepairReadFails, where no answer is scripted and the
                      // target is cleared.
                      f.h.bridge.Reply({0xD6}, {0x26});
                    },
                    TARGET_BOX_BOOTLOADER, 0, "old"},
        OutcomeCase{"EscSilent", MODE_ESC, [](PollFixture&) {}, TARGET_NONE, 0, "old"},
        OutcomeCase{"EscNotPresent", MODE_ESC, [](PollFixture& f) { f.h.bridge.Reply({0xD5}, {0x25}); },
                    TARGET_NONE, 0, "old"},
        OutcomeCase{"EscDetectWriteFails", MODE_ESC,
                    [](PollFixture& f) {
                      // Starts at 1 so that the expected 0 proves the failing write path clears
                      // the flag.
                      Peer(f.h.dlg).m_bVersionShown = 1;
                      f.h.bridge.FailNext(Op::Write);
                    },
                    TARGET_BOX_BOOTLOADER, 0, "old"},
        OutcomeCase{"EscVersionRead", MODE_ESC, [](PollFixture& f) { f.Esc(); }, TARGET_ESC, 1, "C4610100"},
        OutcomeCase{"EscVersionNotSettled", MODE_ESC, [](PollFixture& f) { f.Esc({0x0B, 0x41, 0x01, 0x05, 0, 0, 0}); },
                    TARGET_ESC, 0, "B410105"},
        OutcomeCase{"ModeNotChosen", 0, [](PollFixture& f) { f.Esc(); }, TARGET_ESC, 0, "old"}),
    [](const auto& p) { return std::string(p.param.name); });

// The too-old flag is consumed by the tick that reports it, which is why the second poll stays
// silent. The version flag ends at 1 with an empty text, and with no box connected the bridge is
// not called at all.
TEST_F(PollFixture, FailedArrivalIsReportedOnceAndDisablesProgramBoxMode) {
  Peer(h.dlg).m_bUsbConnected = 0;
  Peer(h.dlg).m_bBoxTooOld = 1;
  h.dlg.PollStatus();
  h.dlg.PollStatus();
  ASSERT_EQ(h.window.Messages().size(), 1u);
  const auto& m = h.window.Messages()[0];
  EXPECT_EQ(m.text,
            "Detected that the current PROGRAM BOX FIRMWARE VERSION is too low. Please unplug the USB "
            "interface and try again!");
  EXPECT_EQ(m.caption, "Tarvo");
  EXPECT_EQ(m.icon, MbIcon::Exclamation);
  EXPECT_EQ(Peer(h.dlg).m_bBoxTooOld, 0);
  EXPECT_EQ(Peer(h.dlg).m_bVersionShown, 1);
  EXPECT_EQ(VersionText(), "");
  EXPECT_FALSE(h.window.Control(IDC_PROGRAM_BOX).enabled);
  EXPECT_TRUE(h.bridge.calls.empty());
}

TEST_F(PollFixture, ProgramBoxTickRestartsReopensIdentifiesAndQueriesTheVersionOnce) {
  Box();
  Peer(h.dlg).m_nMode = MODE_PROGRAM_BOX;
  // Taken before the poll, because the close must be made on this old handle and the reopen must
  // replace it.
  const DeviceHandle before = Peer(h.dlg).m_hDevice;
  const std::uint32_t t0 = h.clock.Now();
  h.dlg.PollStatus();
  EXPECT_EQ(h.bridge.Writes(), (Writes{kBootRequest, {0x00}, {0xD9}}));
  const auto closes = h.bridge.CallsOf(Op::Close);
  ASSERT_EQ(closes.size(), 1u);
  EXPECT_EQ(closes[0].handle, before);
  EXPECT_NE(Peer(h.dlg).m_hDevice, before);
  EXPECT_GE(h.clock.Now() - t0, 40u);  // two restart waits of 20 ms
  EXPECT_EQ(Peer(h.dlg).m_strBoxVersion, "EE010203");
  EXPECT_EQ(Peer(h.dlg).m_nLastAppPage, 29);
  EXPECT_EQ(Peer(h.dlg).m_blInfo.signature, 0x55AA);

  // Empties the record so that the next Writes() covers the second tick alone.
  h.bridge.calls.clear();
  h.dlg.PollStatus();  // version already shown: no further query
  EXPECT_EQ(h.bridge.Writes(), (Writes{kBootRequest, {0x00}}));
}

TEST_F(PollFixture, TenFailedVersionQueriesSendOneFinishAndEmptyTheText) {
  // The first byte is 0xEF where 0xEE is accepted, so every version query gets an answer but
  // counts as failed. The tick then makes 13 writes: two to restart and identify, ten queries and
  // the closing 0x05.
  h.bridge.Reply({0xD9}, {0xEF, 0x01, 0x02, 0x03});
  h.bridge.Reply({0x00}, kInfo81);
  Peer(h.dlg).m_nMode = MODE_PROGRAM_BOX;
  h.dlg.PollStatus();
  Writes expected = {kBootRequest, {0x00}};
  for (int i = 0; i < 10; ++i) expected.push_back({0xD9});
  expected.push_back({0x05});
  EXPECT_EQ(h.bridge.Writes(), expected);
  EXPECT_EQ(VersionText(), "");
  // Giving up also sets the flag; without that, every later tick would repeat the ten queries.
  EXPECT_EQ(Peer(h.dlg).m_bVersionShown, 1);
  h.bridge.calls.clear();
  h.dlg.PollStatus();
  EXPECT_EQ(h.bridge.Writes(), (Writes{kBootRequest, {0x00}}));
}

TEST_F(PollFixture, EscIdentificationWritesTheConfigFileAtEveryTickAndShowsTheTextOnce) {
  Esc();
  Peer(h.dlg).m_nMode = MODE_ESC;
  h.dlg.PollStatus();
  EXPECT_EQ(ReadFile(ConfigFile()), "C4610100");
  EXPECT_EQ(Peer(h.dlg).m_strVersion, "C4610100");
  // Detect, three flushing version rounds, then the version read itself.
  EXPECT_EQ(h.bridge.Writes(), (Writes{{0xD5}, {0xD7}, {0xD7}, {0xD7}, {0xD7}}));
  EXPECT_EQ(h.window.TimerPeriod(kPollTimerId), 1000u);

  // Both results of the first tick are undone, so the second tick shows which one it renews: the
  // file comes back, the text does not.
  std::filesystem::remove(ConfigFile());
  h.window.SetControlText(IDC_VERSION_TEXT, "user");
  h.dlg.PollStatus();
  EXPECT_EQ(ReadFile(ConfigFile()), "C4610100");
  EXPECT_EQ(VersionText(), "user");  // shown once only
}

TEST_F(PollFixture, VersionWithThreeDecimalDigitsAndUnsettledVersionsAreShownEveryTick) {
  // The fourth byte 0xFF is 255, giving "B" "41" "01" "255". A version like this one does not mark
  // the text as shown, so the second tick overwrites "user", whereas C4610100 would leave it.
  Esc({0x0B, 0x41, 0x01, 0xFF, 0, 0, 0});
  Peer(h.dlg).m_nMode = MODE_ESC;
  h.dlg.PollStatus();
  EXPECT_EQ(VersionText(), "B4101255");
  h.window.SetControlText(IDC_VERSION_TEXT, "user");
  h.dlg.PollStatus();
  EXPECT_EQ(VersionText(), "B4101255");
}

TEST_F(PollFixture, RepairModeReadsNoVersionAndWritesNoFile) {
  h.window.SetCheck(IDC_REPAIR_MODE, true);
  h.bridge.Reply({0xD6}, {0xD7});
  Peer(h.dlg).m_nMode = MODE_ESC;
  h.dlg.PollStatus();
  // The single 0xD6 is the whole exchange: without a version query there is nothing to put in the
  // file.
  EXPECT_EQ(h.bridge.Writes(), (Writes{{0xD6}}));
  EXPECT_FALSE(std::filesystem::exists(ConfigFile()));
}

TEST_F(PollFixture, FailingQueueCheckEndsTheTickWithoutTheLampRefresh) {
  Esc();
  Peer(h.dlg).m_nMode = MODE_ESC;
  Peer(h.dlg).m_nTarget = TARGET_ESC;
  // Switched off by hand while the target is already the ESC, so a lamp refresh would turn it on
  // again. That it stays off shows the tick ended earlier.
  h.window.Control(IDC_ESC_LAMP_ON).visible = false;
  h.bridge.FailNext(Op::RxQueue);
  h.dlg.PollStatus();
  EXPECT_FALSE(h.window.Control(IDC_ESC_LAMP_ON).visible);
  EXPECT_TRUE(h.bridge.CallsOf(Op::Read).empty());
}

TEST_F(PollFixture, FailingVersionWriteRestartsTheTimerAndKeepsTheTarget) {
  h.bridge.Reply({0xD5}, {0x26});
  // Stopped first, so a timer running afterwards must have been started by the poll itself.
  h.window.KillTimer(kPollTimerId);
  Peer(h.dlg).m_nMode = MODE_ESC;
  Peer(h.dlg).m_nTarget = TARGET_BOX_BOOTLOADER;
  h.bridge.onWrite = [](FakeBridge& b, std::size_t, const std::vector<std::uint8_t>& w) {
    // Counting the recorded writes lets 0xD5 and the first version rounds pass before the failure
    // is armed. The ESC has thus already answered as present, and the target must still not change
    // to TARGET_ESC.
    if (w == std::vector<std::uint8_t>{0xD7} && b.CallsOf(Op::Write).size() == 4) b.FailNext(Op::Write);
  };
  h.dlg.PollStatus();
  EXPECT_EQ(Peer(h.dlg).m_nTarget, TARGET_BOX_BOOTLOADER);
  EXPECT_TRUE(h.window.TimerRunning(kPollTimerId));
  EXPECT_EQ(h.window.TimerPeriod(kPollTimerId), 1000u);
  EXPECT_FALSE(std::filesystem::exists(ConfigFile()));
}

// Neither beside the program nor in the data folder can the file be kept:
// both names are taken by folders.
TEST_F(PollFixture, UnwritableConfigFileIsReportedAndEndsTheTick) {
  TempDir data;
  const ScopedEnv xdg("XDG_DATA_HOME", data.Path().string());
  std::filesystem::create_directories(data.Path() / "stelvane" / "Firmware.cfg");
  Esc();
  Peer(h.dlg).m_nMode = MODE_ESC;
  // A folder with the file's name cannot be opened for writing, which blocks the first location;
  // the one under XDG_DATA_HOME is blocked the same way.
  std::filesystem::create_directory(ConfigFile());
  h.window.Control(IDC_ESC_LAMP_ON).visible = false;
  h.dlg.PollStatus();
  ASSERT_EQ(h.window.Messages().size(), 1u);
  EXPECT_EQ(h.window.Messages()[0].text, "Open config file error!");
  EXPECT_EQ(h.window.Messages()[0].caption, kTestAppName);
  // Target and version are set before the file is tried and survive its failure; the version text
  // and the lamps come after it and stay untouched.
  EXPECT_EQ(Peer(h.dlg).m_nTarget, TARGET_ESC);
  EXPECT_EQ(Peer(h.dlg).m_strVersion, "C4610100");
  EXPECT_EQ(VersionText(), "old");
  EXPECT_FALSE(h.window.Control(IDC_ESC_LAMP_ON).visible);
}

#ifndef _WIN32  // no file size limit to stand for a full disk there
TEST_F(PollFixture, AFailedWriteOfTheConfigFileNamesTheFileAndTheReason) {
#ifdef __EMSCRIPTEN__
  GTEST_SKIP() << "the browser's file system has no file size limit to stand for a full disk";
#endif
  Esc();
  Peer(h.dlg).m_nMode = MODE_ESC;
  // A file size limit stands for a full disk: the file opens, the write fails.
  {
    // Two bytes are fewer than the eight of "C4610100", so the write must fail. The block ends the
    // limit's lifetime before the checks run.
    FileSizeLimit fullDisk(2);
    ASSERT_TRUE(fullDisk.Active());
    h.dlg.PollStatus();
  }
  ASSERT_EQ(h.window.Messages().size(), 1u);
  const auto& m = h.window.Messages()[0];
  EXPECT_NE(m.text.find(ConfigFile().string()), std::string::npos) << m.text;
  EXPECT_NE(m.text.find("File too large"), std::string::npos) << m.text;
  EXPECT_EQ(m.icon, MbIcon::Stop);
  EXPECT_EQ(VersionText(), "old");
  // The file that was opened must not remain with a truncated version in it.
  EXPECT_FALSE(std::filesystem::exists(ConfigFile()));
}
#endif

TEST_F(PollFixture, TicksDoNotNestWhileAPollMessageIsOpen) {
  Peer(h.dlg).m_bUsbConnected = 0;
  Peer(h.dlg).m_bBoxTooOld = 1;
  int nestedTicks = 0;
  // Runs while the message is open, standing in for the loop of a modal box. Setting the too-old
  // flag again gives each nested tick something to report, so a tick that did poll would add a
  // second message.
  h.window.whileModal = [&] {
    // The box stays open for three seconds: its loop sees three due ticks.
    for (int i = 0; i < 3; ++i) {
      h.clock.Advance(1000);
      Peer(h.dlg).m_bBoxTooOld = 1;  // a second failed arrival meanwhile
      if (h.window.DispatchOne()) ++nestedTicks;
    }
  };
  h.clock.Advance(1000);
  ASSERT_TRUE(h.window.DispatchOne());
  EXPECT_EQ(nestedTicks, 3);                  // the ticks came
  EXPECT_EQ(h.window.Messages().size(), 1u);  // but none of them polled
  // Removed so that the second message does not run the nested loop again. The flag is still 1
  // from the last nested tick, which is what this next tick reports.
  h.window.whileModal = nullptr;
  h.clock.Advance(1000);
  h.window.DispatchOne();
  EXPECT_EQ(h.window.Messages().size(), 2u);  // after it closed, polling goes on
}

TEST(FirmwareConfigPath, BesideTheExecutableOrInTheUserDataFolder) {
  TempDir dir;
  // The lookup is passed in, so the result does not depend on the environment the test runs in.
  const EnvLookup env = [](const char* name) -> std::optional<std::string> {
    if (std::string(name) == "HOME") return std::string("/home/u");
    return std::nullopt;
  };
  // An existing program folder wins over HOME, even though no Firmware.cfg is in it yet.
  EXPECT_EQ(ResolveFirmwareConfigPath(dir.Path().string(), env), (dir.Path() / "Firmware.cfg").string());
  // Built with the platform's own separator, which Windows puts between the parts.
  using std::filesystem::path;
  EXPECT_EQ(ResolveFirmwareConfigPath("", env),
            (path("/home/u") / ".local" / "share" / "stelvane" / "Firmware.cfg").string());
  const EnvLookup xdg = [](const char* name) -> std::optional<std::string> {
    if (std::string(name) == "XDG_DATA_HOME") return std::string("/data");
    return std::nullopt;
  };
  // A program folder that does not exist counts like an empty one. XDG_DATA_HOME is used directly,
  // without the ".local/share" that is added to HOME.
  EXPECT_EQ(ResolveFirmwareConfigPath(dir.Path().string() + "/missing", xdg),
            (path("/data") / "stelvane" / "Firmware.cfg").string());
  // With no folder and no variable to go by, the result is an empty path.
  EXPECT_EQ(ResolveFirmwareConfigPath("", [](const char*) { return std::optional<std::string>(); }), "");
}

}  // namespace
}  // namespace stelvane::testing
