// The real controller on the headless host, talking to the simulator through
// the bridge port: start-up, both poll modes, hot-plug and an ESC update.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/SimHarness.h"
#include "tests/support/DialogPeer.h"

namespace {

using namespace stelvane;
using stelvane::sim::SimBridge;
using stelvane::sim::SimConfig;

using stelvane::testing::ParsedSim;

// The controller started on the simulated desk, as the harness wires it.
struct SimulatedDesk : stelvane::testing::SimHarness {
  // The SimHarness base is built before this body runs, so the controller already exists when its
  // start-up is called, and each test begins with start-up finished.
  explicit SimulatedDesk(const SimConfig& config) : SimHarness(config) { dlg.OnInitDialog(); }
  bool Run(const std::function<bool()>& done, std::uint32_t ms = 5000) {
    return window.RunUntil(done, ms);
  }
};

TEST(SimWithController, EscModeIdentifiesTheEsc) {
  SimulatedDesk desk(SimConfig{});
  ASSERT_EQ(Peer(desk.dlg).m_bUsbConnected, 1);
  desk.window.PostCommand(IDC_ESC);
  ASSERT_TRUE(desk.Run([&] { return Peer(desk.dlg).m_nTarget == TARGET_ESC; }));
  EXPECT_EQ(desk.window.Control(IDC_VERSION_TEXT).text, "C4610100");
  // The version must also reach Firmware.cfg. The whole file is compared, so even a trailing
  // newline would fail here.
  std::ifstream cfg(desk.exeDir.Path() / "Firmware.cfg");
  std::stringstream text;
  text << cfg.rdbuf();
  EXPECT_EQ(text.str(), "C4610100");
  EXPECT_TRUE(desk.window.Messages().empty());
}

TEST(SimWithController, EscModeFindsNoEscWhenNoneAttached) {
  SimulatedDesk desk(ParsedSim("no-esc"));
  desk.window.PostCommand(IDC_ESC);
  // The condition never comes true, so the poll gets the full 3000 ms to report an ESC by mistake.
  // The result is not asserted because running out of time is the expected end.
  desk.Run([] { return false; }, 3000);
  EXPECT_EQ(Peer(desk.dlg).m_nTarget, TARGET_NONE);
  EXPECT_EQ(Peer(desk.dlg).m_bUsbConnected, 1);
}

TEST(SimWithController, ProgramBoxModeIdentifiesTheBootloader) {
  SimulatedDesk desk(ParsedSim("esc,device=84,box-version=0A0B0C"));
  desk.window.PostCommand(IDC_PROGRAM_BOX);
  ASSERT_TRUE(desk.Run([&] { return Peer(desk.dlg).m_nTarget == TARGET_BOX_BOOTLOADER; }));
  desk.Run([&] { return Peer(desk.dlg).m_bVersionShown == 1; });
  EXPECT_EQ(Peer(desk.dlg).m_blInfo.deviceCode, 0x84);
  EXPECT_EQ(Peer(desk.dlg).m_blInfo.fwVersionMajor, 0x01);
  EXPECT_EQ(Peer(desk.dlg).m_blInfo.fwVersionMinor, 0x02);
  EXPECT_EQ(Peer(desk.dlg).m_blInfo.signature, 0x55AA);
  // With 512-byte pages, page 124 starts at 124 * 512 = 0xF800.
  EXPECT_EQ(Peer(desk.dlg).m_nLastAppPage, 124);
  EXPECT_EQ(desk.window.Control(IDC_VERSION_TEXT).text, "EE0A0B12");
  EXPECT_TRUE(desk.bridge.Box()->InBootloader());
  EXPECT_TRUE(desk.window.Messages().empty());
}

TEST(SimWithController, SeesRemovalAndArrival) {
  SimulatedDesk desk(ParsedSim("esc,fault=replug@3"));
  desk.window.PostCommand(IDC_ESC);
  // Removal has to be awaited first: the flag is already 1 from start-up, so waiting for 1
  // straight away could pass without any replug.
  ASSERT_TRUE(desk.Run([&] { return Peer(desk.dlg).m_bUsbConnected == 0; }));
  ASSERT_TRUE(desk.Run([&] { return Peer(desk.dlg).m_bUsbConnected == 1; }));
  EXPECT_EQ(desk.bridge.WriteCalls() >= 3, true);
  // Back with a fresh handle, the poll finds the ESC again.
  ASSERT_TRUE(desk.Run([&] { return Peer(desk.dlg).m_nTarget == TARGET_ESC; }));
}

TEST(SimWithController, UpdatesTheEsc) {
  SimulatedDesk desk(SimConfig{});
  desk.window.PostCommand(IDC_ESC);
  ASSERT_TRUE(desk.Run([&] { return Peer(desk.dlg).m_nTarget == TARGET_ESC; }));

  const std::string file = (desk.exeDir.Path() / "C4610100_new.vx").string();
  // The second record's address, 4, follows directly on the first record's four bytes. Each
  // checksum brings its record's sum to a multiple of 256: 04+01+02+03+04 is 0x0E, and 0xF2 makes
  // it 0x100. The temporary stream closes at the semicolon, so the file is complete before the
  // controller opens it.
  std::ofstream(file) << ":0400000001020304F2\n:02000400ABCD82\n:00000001FF\n";
  desk.window.fileAnswers.push_back(file);
  desk.window.PostCommand(IDC_SELECT);
  ASSERT_TRUE(desk.Run([&] { return desk.window.Control(IDC_SELECT).enabled &&
                                    desk.window.TimerPeriod(kPollTimerId) == 500; }));
  EXPECT_TRUE(desk.window.Messages().empty());
  EXPECT_EQ(desk.bridge.Box()->Esc().Image(), (std::vector<std::uint8_t>{1, 2, 3, 4, 0xAB, 0xCD}));
  EXPECT_FALSE(desk.bridge.Box()->Esc().InBootloader());
}

TEST(SimWithController, UpdatesTheBox) {
  SimulatedDesk desk(SimConfig{});
  desk.window.PostCommand(IDC_PROGRAM_BOX);
  ASSERT_TRUE(desk.Run([&] { return Peer(desk.dlg).m_bVersionShown == 1; }));

  // One data block at the start of the application area, and the image's
  // information block (device 81, version 1.3) in that chip's last page.
  const std::string file = (desk.exeDir.Path() / "box.hex").string();
  // Binary mode keeps each line end at exactly CR LF on every platform; text mode on Windows would
  // write an extra CR. The address 0x3BFB lies in page 29, which spans 0x3A00 to 0x3BFF.
  std::ofstream(file, std::ios::binary)
      << ":04140000DEADBEEFB0\r\n:033BFB0081010342\r\n:00000001FF\r\n";
  desk.window.fileAnswers.push_back(file);
  desk.window.PostCommand(IDC_SELECT);
  // Any outcome ends the wait, so a failed update is reported by its outcome below and not as a
  // time-out.
  ASSERT_TRUE(desk.Run([&] { return Peer(desk.dlg).m_lastOutcome != UpdateOutcome::None; }));
  EXPECT_EQ(Peer(desk.dlg).m_lastOutcome, UpdateOutcome::Succeeded);
  // Adding one failure per message puts its text in the test report, which a bare check for
  // emptiness would not.
  for (const auto& m : desk.window.Messages()) ADD_FAILURE() << m.text;

  const auto& flash = desk.bridge.Box()->Bootloader().Flash();
  EXPECT_EQ(flash[0x1400], 0xDE);
  EXPECT_EQ(flash[0x1403], 0xEF);
  // The first byte after the four-byte record must still read as erased, which shows that the
  // write did not run on with other data.
  EXPECT_EQ(flash[0x1404], 0xFF);
  EXPECT_EQ(flash[0x3BFB], 0x81);
  EXPECT_TRUE(desk.bridge.Box()->Bootloader().SignatureValid());
}

}  // namespace
