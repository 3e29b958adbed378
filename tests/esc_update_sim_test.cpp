// The ESC update end to end: the real poll finds the simulated ESC, SELECT
// sends a file, and the simulated ESC's bootloader keeps what it received.
#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "tests/support/HexBuilder.h"
#include "tests/support/SimHarness.h"
#include "tests/support/DialogPeer.h"

namespace stelvane::testing {
namespace {

constexpr std::uint32_t kGap = 0x1000;

// 2 KB of data records from address 0, a gap, 16 bytes at kGap, and the
// end-of-file record; with the image the ESC must end up holding.
struct EscFirmware {
  std::string text;
  std::vector<std::uint8_t> image;
  std::size_t dataRecordLength = 0;  // bytes on the wire, 3A included; all data records alike
};

EscFirmware MakeFirmware() {
  EscFirmware fw;
  fw.image.assign(kGap + 16, 0xFF);
  auto put = [&](std::uint16_t address, std::size_t count, std::uint8_t seed) {
    std::vector<std::uint8_t> data(count);
    for (std::size_t i = 0; i < count; ++i) {
      data[i] = static_cast<std::uint8_t>(seed + i * 7 + address / 16);
      fw.image[address + i] = data[i];
    }
    fw.text += HexRecord(address, data) + "\r\n";
  };
  for (std::uint16_t a = 0; a < 0x800; a += 16) put(a, 16, 0x31);
  put(kGap, 16, 0xD6);
  fw.text += ":00000001FF\r\n";
  fw.dataRecordLength = 1 + 5 + 16;
  return fw;
}

// Starts ESC mode, waits for the poll to find the ESC and runs one SELECT
// with the firmware; returns the number of writes the box had seen before it.
std::uint32_t UpdateWith(SimHarness& h, const EscFirmware& fw) {
  h.Start(IDC_ESC);
  EXPECT_TRUE(h.WaitForTarget(TARGET_ESC));
  const std::uint32_t before = h.bridge.WriteCalls();
  const std::string path = h.exeDir.Write("C4610100.vx", fw.text);
  h.window.fileAnswers.push_back(path);
  h.window.PostCommand(IDC_SELECT);
  // The whole update runs inside the dispatch of the click.
  EXPECT_TRUE(h.window.RunUntil([&] { return Peer(h.dlg).m_lastOutcome != UpdateOutcome::None; }, 1000));
  return before;
}

TEST(EscUpdateWithSimulator, TheEscReceivesTheFileAndIsFoundAgain) {
  const struct {
    const char* config;
    std::int32_t targetAfter;  // the end-of-file record unanswered: the poll must look again
  } cases[] = {{"esc", TARGET_ESC}, {"esc,esc-ack-last=no", TARGET_NONE}};
  const EscFirmware fw = MakeFirmware();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.config);
    SimHarness h(c.config);
    UpdateWith(h, fw);

    EXPECT_TRUE(h.window.Messages().empty());
    EXPECT_EQ(Peer(h.dlg).m_lastOutcome, UpdateOutcome::Succeeded);
    EXPECT_EQ(Peer(h.dlg).m_progress.Text(), "Update Successfull!");
    ASSERT_NE(h.bridge.Box(), nullptr);
    EXPECT_EQ(h.bridge.Box()->Esc().Image(), fw.image);
    EXPECT_EQ(h.bridge.Box()->Esc().RecordsAccepted(), c.targetAfter == TARGET_ESC ? 130u : 129u);
    EXPECT_FALSE(h.bridge.Box()->Esc().InBootloader());
    EXPECT_EQ(Peer(h.dlg).m_nTarget, c.targetAfter);
    EXPECT_EQ(h.window.TimerPeriod(kPollTimerId), 500u);
    // The ESC runs its new firmware and the poll reports it again.
    Peer(h.dlg).m_nTarget = TARGET_NONE;
    EXPECT_TRUE(h.WaitForTarget(TARGET_ESC, 3000));
    EXPECT_TRUE(h.window.Messages().empty());
  }
}

TEST(EscUpdateWithSimulator, FaultsOnTheLinkEndTheUpdateWithTheStepsMessage) {
  const EscFirmware fw = MakeFirmware();
  // The write count at which the update starts is the same in every run.
  std::uint32_t start = 0;
  {
    SimHarness probe("esc");
    start = UpdateWith(probe, fw);
  }
  const struct {
    sim::SimFaultKind kind;
    std::uint32_t write;  // counted from the update's first write
    std::string text;
  } cases[] = {
      {sim::SimFaultKind::FailWrite, 1, "Update Error: TX=CMD_BOOTLOADER, TX Timeover!"},
      {sim::SimFaultKind::DropReply, 1, "Update Error: TX=CMD_BOOTLOADER, RX Error!"},
      {sim::SimFaultKind::CorruptReply, 2, "Update Error: TX=0x39, RX Error!"},
      {sim::SimFaultKind::DropReply, 3, "Update Error: TX=0x31, TX Timeover!"},
      // The answer to the tenth record, which starts after 198 of 2,844 bytes.
      {sim::SimFaultKind::DropReply, static_cast<std::uint32_t>(3 + 10 * fw.dataRecordLength),
       "7% Update Error: Data receive error!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    sim::SimConfig config = ParsedSim("esc");
    config.faults.push_back({c.kind, start + c.write});
    SimHarness h(config);
    UpdateWith(h, fw);

    ASSERT_EQ(h.window.Messages().size(), 1u);
    EXPECT_EQ(h.window.Messages()[0].text, c.text);
    EXPECT_EQ(Peer(h.dlg).m_lastOutcome, UpdateOutcome::Failed);
    EXPECT_EQ(Peer(h.dlg).m_nTarget, TARGET_NONE);
    EXPECT_EQ(Peer(h.dlg).m_bVersionShown, 0);
    EXPECT_TRUE(h.window.Control(IDC_SELECT).enabled);
    EXPECT_EQ(h.window.TimerPeriod(kPollTimerId), 500u);
  }
}

}  // namespace
}  // namespace stelvane::testing
