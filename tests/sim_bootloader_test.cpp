// The box's bootloader and its page flash, driven through the bridge port with
// the bytes of the box update's commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/SimHarness.h"
#include "box_update/FlashLayout.h"
#include "box_update/PageCrc.h"
#include "box_update/ValidationSignature.h"
#include "sim/SimBridge.h"
#include "tests/support/VirtualClock.h"

namespace {

using stelvane::kBridgeOk;
using stelvane::kPageSize;
using stelvane::sim::SimBridge;
using stelvane::sim::SimConfig;
using stelvane::testing::VirtualClock;
using Bytes = std::vector<std::uint8_t>;

// Drives the simulated box's bootloader with raw command bytes and compares its replies, and in
// places its flash, with what is expected. The fixture opens a box and restarts it into the
// bootloader, then tests talk to it through Ask. Changing a page takes a fixed order: set the
// keys, select the page, erase it, write its two halves. The keys, the selected page and the flash
// live in the box, so a command's result depends on those sent before it.
SimConfig Parsed(const std::string& text) { return stelvane::testing::ParsedSim(text); }

// An empty reply is a valid outcome here: it means that the box stayed silent, unlike a refusal,
// which is one non-zero byte.
const Bytes kNothing;
const Bytes kOk = {0x00};
const Bytes kSetKeys = {0x06, 0xA5, 0xF1};
const Bytes kClearKeys = {0x06, 0x00, 0x00};

// An open box already restarted into its bootloader, as the status poll
// leaves it.
class Bootloader : public ::testing::Test {
 protected:
  // Tests that need another configuration call this again after SetUp; the new bridge replaces the
  // old one, so the box begins afresh with its own flash, keys and selection.
  void Start(const SimConfig& config) {
    bridge_ = std::make_unique<SimBridge>(clock_, config);
    ASSERT_EQ(bridge_->SetTimeouts(500, 500), kBridgeOk);
    ASSERT_EQ(bridge_->Open(0, handle_), kBridgeOk);
    Ask({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x15});
    ASSERT_TRUE(bridge_->Box()->InBootloader());
  }
  void SetUp() override { Start(SimConfig{}); }

  // The status of the read is not checked, because silence is an expected answer in several tests.
  // The count n is reused: first bytes written, then bytes read, which trims the buffer. Its 32
  // bytes exceed the longest reply expected here, 9.
  Bytes Ask(const Bytes& command) {
    std::uint32_t n = 0;
    EXPECT_EQ(bridge_->Write(handle_, command, n), kBridgeOk);
    Bytes buf(32);
    bridge_->Read(handle_, buf, n);
    buf.resize(n);
    return buf;
  }
  // Sends 258 bytes: the command, the half's number and 256 bytes of data, so the pointer must
  // have that many behind it.
  Bytes WriteHalf(std::uint8_t half, const std::uint8_t* data) {
    Bytes command = {0x03, half};
    command.insert(command.end(), data, data + kPageSize / 2);
    return Ask(command);
  }
  // Reads the simulator's flash directly and not through the port, so a reply can be checked
  // against what was really stored. Page 10 is bytes 5120 to 5631.
  Bytes Page(std::size_t page) const {
    const auto& flash = bridge_->Box()->Bootloader().Flash();
    return Bytes(flash.begin() + page * kPageSize, flash.begin() + (page + 1) * kPageSize);
  }
  // Pattern(7) begins 7, 20, 33 and wraps at 256; as 13 is odd, it passes through all 256 byte
  // values before it repeats.
  static Bytes Pattern(std::uint8_t seed) {
    Bytes p(kPageSize);
    for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<std::uint8_t>(seed + i * 13);
    return p;
  }
  // The answer to the second half: two zero bytes, then the checksum high byte first, so 0x1234
  // gives 00 00 12 34.
  static Bytes WithCrc(std::uint16_t crc) {
    return {0x00, 0x00, static_cast<std::uint8_t>(crc >> 8), static_cast<std::uint8_t>(crc)};
  }

  // Declared before the bridge that is built on it, so that it is destroyed after the bridge.
  VirtualClock clock_;
  std::unique_ptr<SimBridge> bridge_;
  stelvane::DeviceHandle handle_ = stelvane::kNoHandle;
};

TEST_F(Bootloader, GetInfoReportsVersionSignatureAndDevice) {
  const Bytes info = Ask({0x00});
  ASSERT_EQ(info.size(), 9u);
  // After four bytes that are not compared come the version (01 02), the signature (55 AA) and the
  // device code (81).
  EXPECT_EQ(Bytes(info.begin() + 4, info.end()), (Bytes{0x01, 0x02, 0x55, 0xAA, 0x81}));
  EXPECT_EQ(info[6] << 8 | info[7], stelvane::kValidationSignature);
}

TEST_F(Bootloader, GetInfoFollowsTheConfiguration) {
  // The device code and signature are read as hex, and an old box has FF FF where the version
  // would be.
  Start(Parsed("old-box,device=87,signature=1234"));
  const Bytes info = Ask({0x00});
  ASSERT_EQ(info.size(), 9u);
  EXPECT_EQ(Bytes(info.begin() + 4, info.end()), (Bytes{0xFF, 0xFF, 0x12, 0x34, 0x87}));
}

TEST_F(Bootloader, WritesAPageAndReportsItsCrc) {
  const Bytes data = Pattern(7);
  EXPECT_EQ(Ask(kSetKeys), kOk);
  EXPECT_EQ(Ask({0x01, 0x0A}), kOk);
  EXPECT_EQ(Ask({0x02}), kOk);
  EXPECT_EQ(WriteHalf(0, data.data()), (Bytes{0x00, 0x00}));
  // The checksum covers the whole page, not just the half sent last.
  EXPECT_EQ(WriteHalf(1, data.data() + 256), WithCrc(stelvane::Crc16Kermit(data)));
  EXPECT_EQ(Page(10), data);
  EXPECT_EQ(Ask(kClearKeys), kOk);
}

TEST_F(Bootloader, ProgrammingOnlyClearsBitsUntilErased) {
  const Bytes ones(kPageSize, 0x0F), others(kPageSize, 0xF0), none(kPageSize, 0x00);
  EXPECT_EQ(Ask(kSetKeys), kOk);
  EXPECT_EQ(Ask({0x01, 0x0B}), kOk);
  EXPECT_EQ(Ask({0x02}), kOk);
  WriteHalf(0, ones.data());
  EXPECT_EQ(WriteHalf(1, ones.data()), WithCrc(stelvane::Crc16Kermit(ones)));
  // Written without an erase in between: 0x0F & 0xF0 leaves 0x00 in each byte. The checksum
  // reported is that of the stored zeros, 0x0000, and not of the data sent.
  WriteHalf(0, others.data());
  EXPECT_EQ(WriteHalf(1, others.data()), WithCrc(0x0000));
  EXPECT_EQ(Page(11), none);
  // The page is still selected after four writes, so the erase needs no new select.
  EXPECT_EQ(Ask({0x02}), kOk);
  EXPECT_EQ(Page(11), Bytes(kPageSize, 0xFF));
}

struct Refusal {
  const char* what;
  std::vector<Bytes> setup;  // each must be answered 00
  Bytes command;
};

class BootloaderRefusal : public Bootloader, public ::testing::WithParamInterface<Refusal> {};

TEST_P(BootloaderRefusal, AnswersOneNonZeroStatusAndLeavesTheFlash) {
  // A copy, since auto drops the reference; a reference would compare the flash with itself below.
  const auto before = bridge_->Box()->Bootloader().Flash();
  for (const Bytes& step : GetParam().setup) ASSERT_EQ(Ask(step), kOk) << GetParam().what;
  const Bytes reply = Ask(GetParam().command);
  ASSERT_EQ(reply.size(), 1u) << GetParam().what;
  EXPECT_NE(reply[0], 0x00) << GetParam().what;
  EXPECT_TRUE(bridge_->Box()->Bootloader().Flash() == before) << GetParam().what;
}

// Full length, so the box has a complete command to judge and does not wait for more. The zeros
// could clear bits if the write were let through.
Bytes HalfCommand(std::uint8_t half) {
  Bytes c = {0x03, half};
  c.resize(2 + 256, 0x00);
  return c;
}

// Wrong keys and protected pages are themselves answered 00, which is why they stand in the setup;
// the refusal comes only at the erase or write. Pages 0 and 9 are refused while 10 is used freely
// elsewhere, and 0x1E is page 30, one past the last page, 29.
INSTANTIATE_TEST_SUITE_P(
    Table, BootloaderRefusal,
    ::testing::Values(
        Refusal{"erase without keys", {{0x01, 0x0A}}, {0x02}},
        Refusal{"write without keys", {{0x01, 0x0A}}, HalfCommand(0)},
        Refusal{"signature without keys", {}, {0x07, 0xAA, 0x55}},
        Refusal{"wrong keys", {{0x06, 0xF1, 0xA5}, {0x01, 0x0A}}, {0x02}},
        Refusal{"cleared keys", {kSetKeys, kClearKeys, {0x01, 0x0A}}, {0x02}},
        Refusal{"erase page 0", {kSetKeys, {0x01, 0x00}}, {0x02}},
        Refusal{"erase page 9", {kSetKeys, {0x01, 0x09}}, {0x02}},
        Refusal{"write page 9", {kSetKeys, {0x01, 0x09}}, HalfCommand(1)},
        Refusal{"select beyond the chip", {kSetKeys}, {0x01, 0x1E}},
        Refusal{"erase with no page selected", {kSetKeys}, {0x02}},
        Refusal{"half other than 0 or 1", {kSetKeys, {0x01, 0x0A}}, HalfCommand(2)}));

TEST_F(Bootloader, RefusedSelectLeavesNoPageToErase) {
  EXPECT_EQ(Ask(kSetKeys), kOk);
  EXPECT_EQ(Ask({0x01, 0x0A}), kOk);
  // The failed select also drops page 10, so the erase after it has no page left to act on.
  EXPECT_NE(Ask({0x01, 0x1E}), kOk);
  EXPECT_NE(Ask({0x02}), kOk);
}

TEST_F(Bootloader, LastPageFollowsTheDeviceCode) {
  Start(Parsed("esc,device=84"));
  EXPECT_EQ(Ask(kSetKeys), kOk);
  // Device code 84 ends at page 124, where the default device ends at 29.
  EXPECT_EQ(Ask({0x01, 124}), kOk);
  EXPECT_NE(Ask({0x01, 125}), kOk);
}

TEST_F(Bootloader, SignatureLivesInTheLastPageAndDecidesTheFinish) {
  const std::size_t last = 29;
  EXPECT_EQ(Ask(kSetKeys), kOk);
  EXPECT_EQ(Ask({0x01, static_cast<std::uint8_t>(last)}), kOk);
  // Erasing the last page wipes the signature with it, so the info now shows FF FF in its place.
  EXPECT_EQ(Ask({0x02}), kOk);
  Bytes info = Ask({0x00});
  EXPECT_EQ(Bytes(info.begin() + 6, info.begin() + 8), (Bytes{0xFF, 0xFF}));

  // Without a valid signature the finish keeps the box in its bootloader.
  EXPECT_EQ(Ask({0x05}), kNothing);
  EXPECT_TRUE(bridge_->Box()->InBootloader());
  EXPECT_EQ(Ask({0x00}).size(), 9u);

  // The finish cleared the keys, so they are set again for the signature,
  // which travels low byte first and is stored high byte first.
  EXPECT_NE(Ask({0x07, 0xAA, 0x55}), kOk);
  EXPECT_EQ(Ask(kSetKeys), kOk);
  EXPECT_EQ(Ask({0x07, 0xAA, 0x55}), kOk);
  EXPECT_EQ(Page(last)[510], 0x55);
  EXPECT_EQ(Page(last)[511], 0xAA);
  info = Ask({0x00});
  EXPECT_EQ(Bytes(info.begin() + 6, info.begin() + 8), (Bytes{0x55, 0xAA}));

  EXPECT_EQ(Ask({0x05}), kNothing);
  EXPECT_FALSE(bridge_->Box()->InBootloader());
  // This reply shows that the box's normal firmware is running: the bootloader is silent to D5,
  // and the firmware in turn is silent to 00.
  EXPECT_EQ(Ask({0xD5}), (Bytes{0x26}));
  EXPECT_EQ(Ask({0x00}), kNothing);
}

TEST_F(Bootloader, BoxWithoutValidFirmwareStartsInItsBootloader) {
  // Bypasses Start, whose restart command would hide whether the box entered the bootloader by
  // itself.
  bridge_ = std::make_unique<SimBridge>(clock_, Parsed("esc,signature=FFFF"));
  EXPECT_TRUE(bridge_->Box()->InBootloader());
}

TEST_F(Bootloader, IgnoresBytesThatStartNoCommand) {
  EXPECT_EQ(Ask({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x15}), kNothing);
  EXPECT_EQ(Ask({0xD5, 0xD7, 0x04, 0x08}), kNothing);
  // The stream is still in step: the next command is answered as such.
  EXPECT_EQ(Ask({0x00}).size(), 9u);
  // Commands may arrive split over writes.
  EXPECT_EQ(Ask({0x06}), kNothing);
  EXPECT_EQ(Ask({0xA5, 0xF1}), kOk);
  EXPECT_EQ(Ask({0xD9}), (Bytes{0xEE, 0x01, 0x02, 0x03}));
}

TEST_F(Bootloader, CanStayMuteToTheBoxVersion) {
  Start(Parsed("esc,box-d9=no"));
  EXPECT_EQ(Ask({0xD9}), kNothing);
  // Still answering this shows that the box is silent to D9 alone and has not stopped.
  EXPECT_EQ(Ask({0x00}).size(), 9u);
}

}  // namespace
