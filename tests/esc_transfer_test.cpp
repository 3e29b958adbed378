// The ESC's patience rules: how often the bootloader entry and the records are
// retried before the update gives up, and how the transfer reads its file.
#include <limits>
#include <sstream>
#include <stdexcept>

#include "esc_update/EscTransfer.h"
#include "tests/esc_update_fixture.h"
#include "tests/support/DialogPeer.h"

namespace stelvane::testing {
namespace {

std::vector<std::string> TwoRecords() { return {Line(DataBytes(4)), Line(DataBytes(4, 9))}; }

std::size_t ReadsBetween(const FakeBridge& b, std::uint8_t fromWrite, std::uint8_t toWrite) {
  std::size_t reads = 0;
  bool counting = false;
  for (const auto& c : b.calls) {
    if (c.op == FakeBridge::Op::Write && c.bytes == ByteVec{fromWrite}) counting = true;
    if (c.op == FakeBridge::Op::Write && c.bytes == ByteVec{toWrite} && counting) return reads;
    if (counting && c.op == FakeBridge::Op::Read) ++reads;
  }
  return reads;
}

TEST(EscBootloaderEntry, AnswersAreAwaitedUpToTheirLastRead) {
  const struct {
    const char* name;
    std::uint8_t after;  // the command whose answer is delayed
    int failedReads;     // reads that deliver nothing before the answer
    std::uint8_t next;   // the command that follows a good answer
    std::size_t reads;   // reads made for that answer
    std::uint32_t minWaitMs;
    bool passes;
  } cases[] = {
      {"D7 at once", 0xD6, 0, 0x39, 1, 0, true},
      {"D7 at the 11th read", 0xD6, 10, 0x39, 11, 1000, true},
      {"61 at the 11th read", 0x39, 10, 0x31, 11, 1000, true},
      {"01 at the 3rd read", 0x31, 2, 0x3A, 3, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EscRig t;
    std::uint32_t sentAt = 0, nextAt = 0;
    t.AfterFirstWrite(c.after, [&] {
      sentAt = t.h.clock.Now();
      t.h.bridge.FailNext(FakeBridge::Op::Read, c.failedReads);
    });
    t.AfterFirstWrite(c.next, [&] { nextAt = t.h.clock.Now(); });
    t.Select(t.WriteFile("C4610100.vx", TwoRecords()));

    EXPECT_EQ(Peer(t.h.dlg).m_lastOutcome, UpdateOutcome::Succeeded);
    EXPECT_EQ(ReadsBetween(t.h.bridge, c.after, c.next), c.reads);
    // Failed reads cost no library time-out here, so the time is the waits'.
    EXPECT_GE(nextAt - sentAt, c.minWaitMs);
    if (c.minWaitMs == 0 && c.after == 0xD6) {
      EXPECT_LT(nextAt - sentAt, 100u);
    }
  }
}

TEST(EscBootloaderEntry, GivesUpAfterElevenReadsForD7And61AndThreeFor01) {
  const struct {
    std::uint8_t after;
    int failedReads;
    std::size_t reads;
  } cases[] = {{0xD6, 11, 11}, {0x39, 11, 11}, {0x31, 3, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.after));
    EscRig t;
    t.AfterFirstWrite(c.after, [&] { t.h.bridge.FailNext(FakeBridge::Op::Read, c.failedReads); });
    t.Select(t.WriteFile("C4610100.vx", TwoRecords()));
    EXPECT_EQ(Peer(t.h.dlg).m_lastOutcome, UpdateOutcome::Failed);
    // Nothing follows the failed step.
    EXPECT_EQ(t.h.bridge.Writes().back(), ByteVec{c.after});
    EXPECT_EQ(ReadsBetween(t.h.bridge, c.after, 0x00), c.reads);
  }
}

TEST(EscRecordTransfer, ARecordSurvivesTwoFailedWritesOfAByteAndOneBadAnswer) {
  const struct {
    const char* name;
    std::function<void(EscRig&)> inject;
  } cases[] = {
      {"third write of a byte succeeds",
       [](EscRig& t) {
         t.AfterFirstWrite(0x31, [&t] { t.h.bridge.FailNext(FakeBridge::Op::Write, 2); });
       }},
      {"first answer read fails",
       [](EscRig& t) {
         // The last byte of the first record, 03, is followed by its answer.
         t.AfterFirstWrite(0x03, [&t] { t.h.bridge.FailNext(FakeBridge::Op::Read, 1); });
       }},
      {"first answer is not 01", [](EscRig& t) { t.replyOf[0] = Bytes({0x02, 0x01}); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EscRig t;
    c.inject(t);
    t.Select(t.WriteFile("C4610100.vx", TwoRecords()));
    EXPECT_TRUE(t.h.window.Messages().empty());
    EXPECT_EQ(Peer(t.h.dlg).m_lastOutcome, UpdateOutcome::Succeeded);
    ByteVec expected = Record(DataBytes(4));
    const ByteVec second = Record(DataBytes(4, 9));
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(t.RecordBytesWritten(), expected);
  }
}

TEST(EscRecordTransfer, EachRecordWaitsAfterTheWindowWasServiced) {
  EscRig t;
  std::vector<std::uint32_t> gaps;
  std::uint32_t servicedAt = 0;
  bool firstByte = false;
  const auto ack = t.h.window.onUpdateWindow;
  t.h.window.onUpdateWindow = [&] {
    ack();
    servicedAt = t.h.clock.Now();
    firstByte = t.entered;
  };
  t.extraOnWrite = [&](FakeBridge&, const ByteVec&) {
    if (firstByte) gaps.push_back(t.h.clock.Now() - servicedAt);
    firstByte = false;
  };
  t.Select(t.WriteFile("C4610100.vx", TwoRecords()));
  ASSERT_EQ(gaps.size(), 2u);
  for (auto g : gaps) EXPECT_GE(g, 5u);
}

TEST(EscRecordTransfer, PercentageHoldsForTotalsUpToTheLargestAccepted) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  const struct {
    std::int64_t sent, total, percent;
  } cases[] = {
      {0, 200, 1},           {150, 200, 76},      {199, 200, 100},
      {2'000'000'000, kMax, 94},  // sent * 100 is past 32 bits
      {kMax - 1, kMax, 100},       {kMax, kMax, 101},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TransferPercent(c.sent, c.total), c.percent) << c.sent << " of " << c.total;
  }
}

// Delivers `good`, then fails the way a disk does.
class FailingBuf : public std::streambuf {
 public:
  explicit FailingBuf(std::string good) : good_(std::move(good)) {
    setg(good_.data(), good_.data(), good_.data() + good_.size());
  }

 protected:
  int_type underflow() override { throw std::runtime_error("I/O error"); }

 private:
  std::string good_;
};

TEST(EscRecordTransfer, AReadErrorInTheFileIsAFailureNotTheEnd) {
  EscRig t;
  t.entered = true;  // acknowledge the records, as after the bootloader entry
  // The error strikes in the middle of the second line.
  FailingBuf buf(Line(DataBytes(3)) + "\r\n:0A0");
  std::istream in(&buf);
  const EscTransferResult r = SendUpdateRecords(t.h.dlg.Link(), t.h.dlg, in, 5);
  EXPECT_EQ(r.end, EscTransferEnd::Failed);
  EXPECT_EQ(r.failureText, "Read File Error!");
  // The whole first line went out; nothing of the broken one.
  EXPECT_EQ(t.RecordBytesWritten(), Record(DataBytes(3)));
}

TEST(EscRecordTransfer, CountRefusalsNameTheirCause) {
  EXPECT_EQ(CountRefusalText({.error = CountError::NonHexDigit, .line = 12}),
            "Read File Error!\nLine 12 holds a character that is not a hexadecimal digit.");
  EXPECT_EQ(CountRefusalText({.error = CountError::NoData}),
            "Read File Error!\nThe file holds no update data.");
  EXPECT_EQ(CountRefusalText({.error = CountError::TooLarge}),
            "Read File Error!\nThe file holds more than 2,147,483,647 bytes of update data.");
  EXPECT_EQ(CountRefusalText({.error = CountError::CannotOpen}), "Read File Error!");
  EXPECT_EQ(CountRefusalText({.error = CountError::ReadFailed}), "Read File Error!");
}

}  // namespace
}  // namespace stelvane::testing
