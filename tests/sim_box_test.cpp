// The box's application firmware and the ESC behind it, driven through the
// bridge port with the bytes the status poll and the ESC update send.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/SimHarness.h"
#include "sim/SimBridge.h"
#include "tests/support/VirtualClock.h"

namespace {

using stelvane::kBridgeOk;
using stelvane::sim::SimBridge;
using stelvane::sim::SimConfig;
using stelvane::testing::VirtualClock;
using Bytes = std::vector<std::uint8_t>;

SimConfig Parsed(const std::string& text) { return stelvane::testing::ParsedSim(text); }

// An open box on a virtual clock; Ask writes one command and collects all
// that arrives within the read time-out, so extra bytes show up as well.
class Link {
 public:
  explicit Link(const SimConfig& config) : bridge_(clock_, config) {
    EXPECT_EQ(bridge_.SetTimeouts(500, 500), kBridgeOk);
    EXPECT_EQ(bridge_.Open(0, handle_), kBridgeOk);
  }
  Bytes Ask(const Bytes& command) {
    std::uint32_t n = 0;
    EXPECT_EQ(bridge_.Write(handle_, command, n), kBridgeOk);
    Bytes buf(32);
    bridge_.Read(handle_, buf, n);
    buf.resize(n);
    return buf;
  }
  // Each byte in a write of its own, as the ESC update sends records; the
  // replies of all of them.
  Bytes AskBytewise(const Bytes& bytes) {
    std::uint32_t n = 0;
    for (std::uint8_t b : bytes) EXPECT_EQ(bridge_.Write(handle_, Bytes{b}, n), kBridgeOk);
    Bytes buf(32);
    bridge_.Read(handle_, buf, n);
    buf.resize(n);
    return buf;
  }
  SimBridge& Bridge() { return bridge_; }
  VirtualClock& Clock() { return clock_; }

 private:
  VirtualClock clock_;
  SimBridge bridge_;
  stelvane::DeviceHandle handle_ = stelvane::kNoHandle;
};

const Bytes kNothing;
const Bytes kBootloaderRequest = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x15};

struct PollCase {
  const char* config;
  Bytes command;
  Bytes reply;
};

class PollCommands : public ::testing::TestWithParam<PollCase> {};

TEST_P(PollCommands, AnswerAsTheBoxDoes) {
  Link link(Parsed(GetParam().config));
  EXPECT_EQ(link.Ask(GetParam().command), GetParam().reply);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PollCommands,
    ::testing::Values(
        PollCase{"esc", {0xD9}, {0xEE, 0x01, 0x02, 0x03}},
        PollCase{"esc,box-version=A0B1C2", {0xD9}, {0xEE, 0xA0, 0xB1, 0xC2}},
        PollCase{"esc,box-d9=no", {0xD9}, kNothing},
        PollCase{"esc", {0xD5}, {0x26}},
        PollCase{"no-esc", {0xD5}, kNothing},
        PollCase{"esc,esc-silent=yes", {0xD5}, kNothing},
        PollCase{"esc", {0xD7}, {0x0C, 0x46, 0x10, 0x64, 0x00, 0x00, 0x00}},
        PollCase{"esc,esc-version=0B41010500FF07", {0xD7}, {0x0B, 0x41, 0x01, 0x05, 0x00, 0xFF, 0x07}},
        PollCase{"no-esc", {0xD7}, kNothing},
        PollCase{"esc,esc-silent=yes", {0xD7}, kNothing},
        PollCase{"esc", {0xD6}, {0xD7}},
        PollCase{"no-esc", {0xD6}, kNothing},
        PollCase{"esc,esc-silent=yes", {0xD6}, kNothing},
        PollCase{"esc", {0x05}, kNothing},
        PollCase{"esc", {0x00}, kNothing},  // a bootloader command means nothing here
        PollCase{"esc", kBootloaderRequest, kNothing}));

TEST(SimBox, RestartRequestNeedsFiveFillBytesBeforeIt) {
  Link link(SimConfig{});
  EXPECT_EQ(link.Ask({0xFF, 0xFF, 0xFF, 0xFF, 0x15}), kNothing);
  EXPECT_FALSE(link.Bridge().Box()->InBootloader());
  // Spread over writes it still counts: the box reads a byte stream.
  EXPECT_EQ(link.AskBytewise(kBootloaderRequest), kNothing);
  EXPECT_TRUE(link.Bridge().Box()->InBootloader());
  // Now the bootloader answers get-info, and still answers D9.
  EXPECT_EQ(link.Ask({0x00}).size(), 9u);
  EXPECT_EQ(link.Ask({0xD9}), (Bytes{0xEE, 0x01, 0x02, 0x03}));
  EXPECT_EQ(link.Ask({0xD5}), kNothing);
}

TEST(SimBox, BytesBehindTheRestartRequestAreLost) {
  Link link(SimConfig{});
  Bytes request = kBootloaderRequest;
  request.push_back(0x00);
  EXPECT_EQ(link.Ask(request), kNothing);
  EXPECT_EQ(link.Ask({0x00}).size(), 9u);
}

// A data record of `data` at `address`, with its checksum.
Bytes Record(std::uint16_t address, std::uint8_t type, const Bytes& data) {
  Bytes r = {0x3A, static_cast<std::uint8_t>(data.size()), static_cast<std::uint8_t>(address >> 8),
             static_cast<std::uint8_t>(address), type};
  r.insert(r.end(), data.begin(), data.end());
  std::uint8_t sum = 0;
  for (std::size_t i = 1; i < r.size(); ++i) sum = static_cast<std::uint8_t>(sum + r[i]);
  r.push_back(static_cast<std::uint8_t>(-sum));
  return r;
}

TEST(SimEsc, TakesAnUpdateRecordByRecord) {
  Link link(SimConfig{});
  EXPECT_EQ(link.AskBytewise({0xD6}), (Bytes{0xD7}));
  EXPECT_EQ(link.AskBytewise({0x39}), (Bytes{0x61}));
  EXPECT_EQ(link.AskBytewise({0x31}), (Bytes{0x01}));

  // Record bytes that look like box commands reach the ESC untouched.
  EXPECT_EQ(link.AskBytewise(Record(0x0010, 0x00, {0xD9, 0xD5, 0xD7})), (Bytes{0x01}));
  Bytes bad = Record(0x0000, 0x00, {0xAA, 0xBB});
  bad.back() ^= 0x01;
  EXPECT_EQ(link.AskBytewise(bad), kNothing);
  EXPECT_EQ(link.AskBytewise(Record(0x0002, 0x00, {0x5A})), (Bytes{0x01}));
  // Bytes outside a record are not acknowledged.
  EXPECT_EQ(link.AskBytewise({0x01, 0x00}), kNothing);
  EXPECT_EQ(link.AskBytewise(Record(0x0000, 0x01, {})), (Bytes{0x01}));

  const Bytes expected = {0xFF, 0xFF, 0x5A, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                          0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xD9, 0xD5, 0xD7};
  EXPECT_EQ(link.Bridge().Box()->Esc().Image(), expected);
  // The ESC restarted into its application and the box answers again.
  EXPECT_EQ(link.Ask({0xD5}), (Bytes{0x26}));
}

TEST(SimEsc, EndRecordAcknowledgementIsConfigurable) {
  Link link(Parsed("esc,esc-ack-last=no"));
  EXPECT_EQ(link.AskBytewise({0xD6, 0x39, 0x31}), (Bytes{0xD7, 0x61, 0x01}));
  EXPECT_EQ(link.AskBytewise(Record(0x0000, 0x01, {})), kNothing);
  EXPECT_EQ(link.Ask({0xD5}), (Bytes{0x26}));
}

TEST(SimEsc, EntryNeedsItsOrder) {
  Link link(SimConfig{});
  EXPECT_EQ(link.AskBytewise({0xD6}), (Bytes{0xD7}));
  EXPECT_EQ(link.AskBytewise({0x31}), kNothing);
  EXPECT_EQ(link.AskBytewise({0x3A}), kNothing);
  EXPECT_EQ(link.AskBytewise({0x39}), (Bytes{0x61}));
  EXPECT_EQ(link.AskBytewise({0x39}), kNothing);
  // A record before 31 is not taken.
  EXPECT_EQ(link.AskBytewise(Record(0x0000, 0x00, {0x11})), kNothing);
  EXPECT_EQ(link.AskBytewise({0x31}), (Bytes{0x01}));
  EXPECT_TRUE(link.Bridge().Box()->Esc().Image().empty());
}

TEST(SimEsc, StaysInItsBootloaderAfterABrokenUpdate) {
  Link link(SimConfig{});
  EXPECT_EQ(link.AskBytewise({0xD6, 0x39, 0x31}), (Bytes{0xD7, 0x61, 0x01}));
  // No end record: the ESC keeps waiting, so the poll finds no ESC...
  EXPECT_EQ(link.Ask({0xD5}), kNothing);
  EXPECT_EQ(link.Ask({0xD7}), kNothing);
  // ...but the repair mode's D6 finds its bootloader, and a new run starts.
  EXPECT_EQ(link.Ask({0xD6}), (Bytes{0xD7}));
  EXPECT_EQ(link.AskBytewise({0x39, 0x31}), (Bytes{0x61, 0x01}));
  EXPECT_EQ(link.AskBytewise(Record(0x0000, 0x00, {0x42})), (Bytes{0x01}));
}

TEST(SimEsc, RefusesRecordsItCannotPlace) {
  Link link(SimConfig{});
  EXPECT_EQ(link.AskBytewise({0xD6, 0x39, 0x31}), (Bytes{0xD7, 0x61, 0x01}));
  EXPECT_EQ(link.AskBytewise(Record(0x0000, 0x07, {0x00})), kNothing);   // unknown type
  EXPECT_EQ(link.AskBytewise(Record(0x0000, 0x01, {0x00})), kNothing);   // end with data
  EXPECT_EQ(link.AskBytewise(Record(0x0000, 0x04, {0x00, 0x20})), (Bytes{0x01}));
  EXPECT_EQ(link.AskBytewise(Record(0x0000, 0x00, {0x01})), kNothing);   // beyond 1 MB
  EXPECT_EQ(link.AskBytewise(Record(0x0000, 0x04, {0x00, 0x00})), (Bytes{0x01}));
  EXPECT_EQ(link.AskBytewise(Record(0x0001, 0x00, {0x99})), (Bytes{0x01}));
  EXPECT_EQ(link.Bridge().Box()->Esc().Image(), (Bytes{0xFF, 0x99}));
}

// A bench (escs=N): what a person does between the updates, on the clock.
// Each question waits out a read time-out of 50 ms for what else may come.
TEST(SimBench, EachEscLeavesASecondAfterItsUpdateAndTheNextComesFiveSecondsLater) {
  Link link(Parsed("esc,escs=2,esc-version=0C461064000000/0B410105000000"));
  link.Bridge().SetTimeouts(50, 50);
  EXPECT_EQ(link.Ask({0xD5}), (Bytes{0x26}));
  EXPECT_EQ(link.AskBytewise({0xD6, 0x39, 0x31}), (Bytes{0xD7, 0x61, 0x01}));
  EXPECT_EQ(link.AskBytewise(Record(0x0000, 0x00, {0x42})), (Bytes{0x01}));
  EXPECT_EQ(link.AskBytewise(Record(0x0000, 0x01, {})), (Bytes{0x01}));
  // Restarted into its application, still plugged in for a moment.
  EXPECT_EQ(link.Ask({0xD5}), (Bytes{0x26}));
  link.Clock().Advance(1000);
  EXPECT_EQ(link.Ask({0xD5}), kNothing);
  link.Clock().Advance(4800);
  EXPECT_EQ(link.Ask({0xD5}), kNothing);
  link.Clock().Advance(200);
  EXPECT_EQ(link.Ask({0xD5}), (Bytes{0x26}));
  EXPECT_EQ(link.Ask({0xD7}), (Bytes{0x0B, 0x41, 0x01, 0x05, 0x00, 0x00, 0x00}));
  // Each ESC keeps its own image.
  auto* box = link.Bridge().Box();
  ASSERT_EQ(box->EscsServed(), 2u);
  EXPECT_EQ(box->EscAt(0).Image(), (Bytes{0x42}));
  EXPECT_TRUE(box->EscAt(1).Image().empty());
}

TEST(SimBench, AnEscAskedAgainWithoutAnUpdateIsTakenAway) {
  // The tool refused the file for it: it is identified again, then unplugged.
  Link link(Parsed("esc,escs=2"));
  link.Bridge().SetTimeouts(50, 50);
  EXPECT_EQ(link.Ask({0xD5}), (Bytes{0x26}));
  link.Clock().Advance(3000);
  EXPECT_EQ(link.Ask({0xD5}), (Bytes{0x26}));
  link.Clock().Advance(850);
  EXPECT_EQ(link.Ask({0xD5}), (Bytes{0x26}));
  link.Clock().Advance(500);
  EXPECT_EQ(link.Ask({0xD5}), kNothing);
  link.Clock().Advance(5000);
  EXPECT_EQ(link.Ask({0xD5}), (Bytes{0x26}));
  EXPECT_EQ(link.Bridge().Box()->EscsServed(), 2u);
}

TEST(SimBench, ABrokenOffUpdateEndsTwoSecondsAfterItsLastByteAndTheLastEscStaysAway) {
  Link link(Parsed("esc,escs=1"));
  link.Bridge().SetTimeouts(50, 50);
  EXPECT_EQ(link.AskBytewise({0xD6, 0x39, 0x31}), (Bytes{0xD7, 0x61, 0x01}));
  link.Clock().Advance(1500);
  // Still in its bootloader: the repair mode's request finds it.
  EXPECT_EQ(link.Ask({0xD6}), (Bytes{0xD7}));
  link.Clock().Advance(2500);
  EXPECT_EQ(link.Ask({0xD6}), kNothing);
  link.Clock().Advance(5000);
  EXPECT_EQ(link.Ask({0xD5}), kNothing);
  EXPECT_EQ(link.Bridge().Box()->EscsServed(), 1u);
}

}  // namespace
