// The bootloader's flash commands on the wire, and the page check value.
#include <gtest/gtest.h>

#include <string_view>

#include "box_update/BootloaderCommands.h"
#include "box_update/PageCrc.h"
#include "box_update/ValidationSignature.h"
#include "tests/support/DialogHarness.h"
#include "tests/support/ScriptedBootloader.h"
#include "tests/support/DialogPeer.h"

namespace stelvane::testing {
namespace {

using Fault = ScriptedBootloader::Fault;

// Joins a dialog harness, whose bridge records each write, to a scripted bootloader that answers
// on that bridge. Tests call the Bl functions on the dialog's link, make the box misbehave through
// box.fault, and then compare the recorded bytes.
class BoxCommandsTest : public ::testing::Test {
 protected:
  BoxCommandsTest() : box(h.bridge) {
    h.Init();
    // The keys are put into the box directly, so a test can write a page without a key command
    // showing up among the recorded writes.
    box.keys[0] = 0xA5;
    box.keys[1] = 0xF1;
    for (std::size_t i = 0; i < kPageSize; ++i) {
      // Page 10 starts at 10 * 512 = 0x1400. Its bytes run 1, 4, 7 and so on modulo 256, so it is
      // neither erased nor all zero.
      Peer(h.dlg).m_flashImage[10 * kPageSize + i] = static_cast<std::uint8_t>(i * 3 + 1);
    }
  }

  std::vector<std::uint8_t> ImageBytes(std::size_t from, std::size_t count) {
    return {Peer(h.dlg).m_flashImage.begin() + from, Peer(h.dlg).m_flashImage.begin() + from + count};
  }

  // Must stay declared before box: members are built in this order, and box takes h.bridge in its
  // constructor.
  DialogHarness h;
  ScriptedBootloader box;
};

TEST_F(BoxCommandsTest, WritePageSelectsErasesAndSendsBothHalves) {
  std::uint16_t check = 0;
  ASSERT_TRUE(BlWritePage(h.dlg.Link(), Peer(h.dlg).m_flashImage, 10, check));

  // A page goes out as two commands of 258 bytes: 0x03, the half's number, then 256 data bytes.
  // The halves of page 10 start at 0x1400 and 0x1500.
  std::vector<std::uint8_t> half0 = {0x03, 0x00};
  const auto low = ImageBytes(0x1400, 256);
  half0.insert(half0.end(), low.begin(), low.end());
  std::vector<std::uint8_t> half1 = {0x03, 0x01};
  const auto high = ImageBytes(0x1500, 256);
  half1.insert(half1.end(), high.begin(), high.end());
  const std::vector<std::vector<std::uint8_t>> expected = {Bytes({0x01, 0x0A}), Bytes({0x02}), half0,
                                                           half1};
  EXPECT_EQ(h.bridge.Writes(), expected);
  // check is what the box reported for the page, so it has to match the value computed from the
  // image.
  EXPECT_EQ(check, PageCrc(Peer(h.dlg).m_flashImage, 10));
  EXPECT_EQ(h.bridge.LockViolations(), 0);
}

TEST_F(BoxCommandsTest, RefusedFirstHalfStopsBeforeTheSecond) {
  box.fault = [](const std::vector<std::uint8_t>& c, int) {
    // Only the first half is refused; select and erase still succeed, which is why three writes
    // are expected.
    return c[0] == 0x03 && c[1] == 0 ? Fault::BadStatus : Fault::None;
  };
  std::uint16_t check = 0;
  EXPECT_FALSE(BlWritePage(h.dlg.Link(), Peer(h.dlg).m_flashImage, 10, check));
  EXPECT_EQ(h.bridge.Writes().size(), 3u);  // select, erase, half 0
}

// Every status byte and the check value must arrive within the wait; a box
// that falls silent must not have a command count as done.
TEST_F(BoxCommandsTest, MissingReplyFailsEveryCommand) {
  struct Case {
    std::string_view name;
    std::uint8_t silentCommand;
    // -1 where the command has no half to tell apart.
    int silentHalf;  // for 0x03 only
    std::function<bool(CVXDlg&)> run;
  };
  auto writePage = [](CVXDlg& d) {
    // Starts at a value other than 0, so the check below proves that BlWritePage clears it itself,
    // even when it fails before reading one.
    std::uint16_t check = 0xBEEF;
    const bool ok = BlWritePage(d.Link(), Peer(d).m_flashImage, 10, check);
    EXPECT_EQ(check, 0) << "a check value never read must stay 0";
    return ok;
  };
  const Case cases[] = {
      {"select", 0x01, -1, [](CVXDlg& d) { return BlSetPage(d.Link(), 10); }},
      {"erase", 0x02, -1, [](CVXDlg& d) { return BlErasePage(d.Link(), 10); }},
      {"half 0 status", 0x03, 0, writePage},
      {"half 1 status", 0x03, 1, writePage},
      {"keys", 0x06, -1, [](CVXDlg& d) { return BlSetFlashKeys(d.Link(), 0xA5, 0xF1); }},
      {"signature", 0x07, -1, [](CVXDlg& d) { return BlWriteSignature(d.Link()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    box.fault = [&c](const std::vector<std::uint8_t>& cmd, int) {
      // The test for a negative silentHalf must come before cmd[1] is read: the erase command is
      // the single byte 0x02 and has no second byte.
      const bool hit = cmd[0] == c.silentCommand && (c.silentHalf < 0 || cmd[1] == c.silentHalf);
      return hit ? Fault::Silent : Fault::None;
    };
    EXPECT_FALSE(c.run(h.dlg));
    // Bytes left over from this case must not be taken for a reply in the next one.
    h.bridge.devices[0].rx.clear();
  }
}

TEST_F(BoxCommandsTest, MissingCheckValueFailsEvenForAnAllZeroPage) {
  // PageCrc of a zero page is 0, the value an unread check value leaves.
  std::fill_n(Peer(h.dlg).m_flashImage.begin() + 10 * kPageSize, kPageSize, 0);
  box.fault = [](const std::vector<std::uint8_t>&, int) { return Fault::NoCheckValue; };
  std::uint16_t check = 0;
  // Comparing check with PageCrc would pass here, since both are 0. Only the return value can tell
  // that the box never sent its check value.
  EXPECT_FALSE(BlWritePage(h.dlg.Link(), Peer(h.dlg).m_flashImage, 10, check));
  EXPECT_EQ(PageCrc(Peer(h.dlg).m_flashImage, 10), 0);
}

// A busy machine may not run the process again until the whole reply wait
// has passed; the reply that came meanwhile must still count.
TEST_F(BoxCommandsTest, ReplyThatArrivedWhileTheWaitWasDescheduledCounts) {
  h.clock.SetStep(150);  // every look at the clock is past the deadline
  std::uint16_t check = 0;
  // The reply has to be looked for even when the first look at the clock already finds the
  // deadline gone.
  EXPECT_TRUE(BlWritePage(h.dlg.Link(), Peer(h.dlg).m_flashImage, 10, check));
  EXPECT_EQ(check, PageCrc(Peer(h.dlg).m_flashImage, 10));
}

TEST_F(BoxCommandsTest, RefusedStatusFailsTheCommand) {
  box.fault = [](const std::vector<std::uint8_t>&, int) { return Fault::BadStatus; };
  EXPECT_FALSE(BlSetPage(h.dlg.Link(), 10));
  EXPECT_FALSE(BlSetFlashKeys(h.dlg.Link(), 0xA5, 0xF1));
  EXPECT_FALSE(BlWriteSignature(h.dlg.Link()));
}

TEST_F(BoxCommandsTest, EraseIsNotSentWhenTheSelectionFails) {
  box.fault = [](const std::vector<std::uint8_t>&, int) { return Fault::BadStatus; };
  EXPECT_FALSE(BlErasePage(h.dlg.Link(), 29));
  // The erase command carries no page number and acts on the selected page. Sent after a failed
  // selection, it could erase a page other than 29.
  EXPECT_EQ(h.bridge.Writes(), (std::vector<std::vector<std::uint8_t>>{Bytes({0x01, 29})}));
}

TEST_F(BoxCommandsTest, KeyAndSignatureBytes) {
  ASSERT_TRUE(BlSetFlashKeys(h.dlg.Link(), 0xA5, 0xF1));
  ASSERT_TRUE(BlSetFlashKeys(h.dlg.Link(), 0x00, 0x00));
  // The second key command sent zeros. The keys are restored in the box itself before the
  // signature is written, which keeps the expected list at three writes.
  box.keys[0] = 0xA5;
  box.keys[1] = 0xF1;
  ASSERT_TRUE(BlWriteSignature(h.dlg.Link()));
  // The signature travels low byte first.
  const std::vector<std::vector<std::uint8_t>> expected = {
      Bytes({0x06, 0xA5, 0xF1}), Bytes({0x06, 0x00, 0x00}),
      Bytes({0x07, kValidationSignature & 0xFF, kValidationSignature >> 8})};
  EXPECT_EQ(h.bridge.Writes(), expected);
  EXPECT_EQ(box.signature, kValidationSignature);
}

TEST_F(BoxCommandsTest, NothingIsSentWithoutAnOpenDevice) {
  // Without a handle each call must return false before it reaches the bridge, hence the empty
  // write list at the end.
  Peer(h.dlg).m_hDevice = kNoHandle;
  std::uint16_t check = 0;
  EXPECT_FALSE(BlSetPage(h.dlg.Link(), 10));
  EXPECT_FALSE(BlWritePage(h.dlg.Link(), Peer(h.dlg).m_flashImage, 10, check));
  EXPECT_FALSE(BlSetFlashKeys(h.dlg.Link(), 0xA5, 0xF1));
  EXPECT_FALSE(BlWriteSignature(h.dlg.Link()));
  EXPECT_TRUE(h.bridge.Writes().empty());
}

TEST(PageCrc, KnownCheckValues) {
  constexpr std::string_view check = "123456789";
  // 0x2189 is the published check value of CRC-16/KERMIT for these nine digits. That variant
  // starts from 0 and has no final XOR, so a page of zeros gives 0.
  EXPECT_EQ(Crc16Kermit(std::span(reinterpret_cast<const std::uint8_t*>(check.data()), check.size())),
            0x2189);

  // Init is not called: only the dialog's image buffer is used here.
  DialogHarness h;
  Peer(h.dlg).m_flashImage.fill(0xFF);
  std::fill_n(Peer(h.dlg).m_flashImage.begin() + 12 * kPageSize, kPageSize, 0);
  EXPECT_EQ(PageCrc(Peer(h.dlg).m_flashImage, 12), 0);
  // Erased bytes are part of the page: 512 x 0xFF.
  EXPECT_EQ(PageCrc(Peer(h.dlg).m_flashImage, 13), 0x85FE);
  // Only the page's own 512 bytes count.
  for (std::size_t i = 0; i < kPageSize; ++i) {
    // The page holds 0 to 255 twice, while its neighbours 13 and 15 stay 0xFF. A range off by even
    // one byte would take in a neighbour's 0xFF.
    Peer(h.dlg).m_flashImage[14 * kPageSize + i] = static_cast<std::uint8_t>(i);
  }
  EXPECT_EQ(PageCrc(Peer(h.dlg).m_flashImage, 14), 0x4997);
}

}  // namespace
}  // namespace stelvane::testing
