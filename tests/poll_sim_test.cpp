// The status poll against the simulated box and ESC.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/SimHarness.h"
#include "tests/support/DialogPeer.h"

namespace stelvane::testing {
namespace {

std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(PollWithSimulator, EscModeFindsTheEscAndRecordsItsVersion) {
  SimHarness h("esc");
  h.Start(IDC_ESC);
  ASSERT_TRUE(h.WaitForTarget(TARGET_ESC));
  EXPECT_EQ(h.window.Control(IDC_VERSION_TEXT).text, "C4610100");
  EXPECT_EQ(ReadFile(h.exeDir.Path() / "Firmware.cfg"), "C4610100");
  EXPECT_TRUE(h.window.Control(IDC_ESC_LAMP_ON).visible);
  EXPECT_TRUE(h.window.Control(IDC_USB_LAMP_ON).visible);
  EXPECT_TRUE(h.window.Messages().empty());
}

TEST(PollWithSimulator, EscModeWithoutAnEscFindsNothing) {
  SimHarness h("no-esc");
  h.Start(IDC_ESC);
  EXPECT_FALSE(h.WaitForTarget(TARGET_ESC, 5000));
  EXPECT_EQ(Peer(h.dlg).m_nTarget, TARGET_NONE);
  EXPECT_FALSE(h.window.Control(IDC_ESC_LAMP_ON).visible);
}

// One failed read leaves its reply queued; it must cost one tick, never
// shift later replies into a wrong version.
TEST(PollWithSimulator, AFailedReadDoesNotShiftTheVersion) {
  SimHarness h("esc,fault=fail-read@1");
  h.Start(IDC_ESC);
  ASSERT_TRUE(h.WaitForTarget(TARGET_ESC));
  EXPECT_EQ(Peer(h.dlg).m_strVersion, "C4610100");
  EXPECT_EQ(ReadFile(h.exeDir.Path() / "Firmware.cfg"), "C4610100");
  h.window.RunUntil([] { return false; }, 3000);
  EXPECT_EQ(h.window.Control(IDC_VERSION_TEXT).text, "C4610100");
}

// The box restarts into its bootloader and refuses the reopen once: the
// next tick finds it again instead of writing to the closed handle forever.
TEST(PollWithSimulator, AFailedReopenIsFollowedByANewSearch) {
  SimHarness h("esc,fault=refuse-open@1");
  h.Start(IDC_PROGRAM_BOX);
  ASSERT_TRUE(h.WaitForTarget(TARGET_BOX_BOOTLOADER, 5000));
  EXPECT_TRUE(h.window.Control(IDC_BOX_LAMP_ON).visible);
}

TEST(PollWithSimulator, RepairModeFindsAnEscBootloader) {
  SimHarness h("esc");
  h.dlg.OnInitDialog();
  h.window.PostCommand(IDC_REPAIR_MODE);
  h.window.PostCommand(IDC_ESC);
  ASSERT_TRUE(h.WaitForTarget(TARGET_ESC));
  EXPECT_FALSE(std::filesystem::exists(h.exeDir.Path() / "Firmware.cfg"));
}

TEST(PollWithSimulator, ProgramBoxModeRestartsTheBoxAndIdentifiesItsBootloader) {
  SimHarness h("esc,device=83,bl-version=0105,box-version=020304");
  h.Start(IDC_PROGRAM_BOX);
  ASSERT_TRUE(h.WaitForTarget(TARGET_BOX_BOOTLOADER));
  EXPECT_EQ(Peer(h.dlg).m_blInfo.deviceCode, 0x83);
  EXPECT_EQ(Peer(h.dlg).m_blInfo.fwVersionMajor, 1);
  EXPECT_EQ(Peer(h.dlg).m_blInfo.fwVersionMinor, 5);
  EXPECT_EQ(Peer(h.dlg).m_nLastAppPage, 62);
  EXPECT_EQ(h.window.Control(IDC_VERSION_TEXT).text, "EE020304");
  EXPECT_TRUE(h.window.Control(IDC_BOX_LAMP_ON).visible);
  // Further ticks identify again without a message.
  const std::uint32_t writes = h.bridge.WriteCalls();
  h.window.RunUntil([] { return false; }, 3000);
  EXPECT_GT(h.bridge.WriteCalls(), writes);
  EXPECT_TRUE(h.window.Messages().empty());
  EXPECT_EQ(Peer(h.dlg).m_nTarget, TARGET_BOX_BOOTLOADER);
}

TEST(PollWithSimulator, UnplugMidPollAndReplugAreFollowed) {
  // The box disappears right after the first write of the second tick's
  // detection and comes back half a second later.
  SimHarness h("esc,fault=replug@7");
  h.Start(IDC_ESC);
  ASSERT_TRUE(h.WaitForTarget(TARGET_ESC));
  ASSERT_TRUE(h.window.RunUntil([&] { return Peer(h.dlg).m_bUsbConnected == 0; }, 5000));
  EXPECT_FALSE(h.window.Control(IDC_USB_LAMP_ON).visible);
  h.dlg.OnSelect();
  ASSERT_FALSE(h.window.Messages().empty());
  EXPECT_EQ(h.window.Messages().back().text, "USB Connection Error!");
  ASSERT_TRUE(h.window.RunUntil([&] { return Peer(h.dlg).m_bUsbConnected == 1; }, 5000));
  Peer(h.dlg).m_nTarget = TARGET_NONE;
  EXPECT_TRUE(h.WaitForTarget(TARGET_ESC));
}

TEST(PollWithSimulator, UnplugRightAfterTheModeClickDisconnects) {
  SimHarness h("esc,fault=unplug@1");
  h.dlg.OnInitDialog();
  ASSERT_EQ(Peer(h.dlg).m_bUsbConnected, 1);
  h.window.PostCommand(IDC_ESC);  // the click's finish byte is write 1: the box goes
  ASSERT_TRUE(h.window.RunUntil([&] { return Peer(h.dlg).m_bUsbConnected == 0; }, 3000));
  EXPECT_EQ(Peer(h.dlg).m_nTarget, TARGET_NONE);
}

}  // namespace
}  // namespace stelvane::testing
