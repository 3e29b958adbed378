// The waits: how long they last and that they pause between their looks.
#include <gtest/gtest.h>

#include <chrono>

#include "port/Clock.h"
#include "tests/support/DialogHarness.h"

namespace stelvane::testing {
namespace {

// A millisecond tick counter cannot see that a wait began late in a tick;
// the wait must still last its whole time.
TEST(WaitAtLeast, LastsTheWholeTimeWhenItStartsInsideATick) {
  for (std::uint64_t into : {0u, 100u, 900u, 999u}) {
    SCOPED_TRACE(into);
    VirtualClock clock;
    clock.AdvanceMicros(into);
    clock.SetStepMicros(100);
    const std::uint64_t start = clock.NowMicros();
    WaitAtLeast(clock, 5);
    const std::uint64_t lasted = clock.NowMicros() - start;
    EXPECT_GE(lasted, 5000u);
    EXPECT_LE(lasted, 5200u);  // the last look is at most two steps past the time
  }
}

TEST(WaitAtLeast, PausesBetweenLooksAndNeverPastItsEnd) {
  VirtualClock clock;  // 1 ms per look
  WaitAtLeast(clock, 5);
  EXPECT_GE(clock.Pauses(), 5u);
  EXPECT_EQ(clock.LastPauseLimit(), 1u);  // at 5 ms, one microsecond more proves the time passed
  VirtualClock none;
  WaitAtLeast(none, 0);
  EXPECT_EQ(none.Pauses(), 0u);  // the first look, a step later, is past 0
}

TEST(WaitAtLeast, OnTheSystemClockNeverEndsEarly) {
  SystemClock clock;
  for (int i = 0; i < 50; ++i) {
    const auto start = std::chrono::steady_clock::now();
    WaitAtLeast(clock, 1);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1));
  }
}

// A reply wait pauses while nothing has come, each pause within what is
// left of the 100 ms, and does not pause at all when the reply is there.
TEST(ReplyWait, PausesOnlyWhileNothingHasCome) {
  DialogHarness h;
  h.Init();
  const std::uint32_t start = h.clock.Now();
  EXPECT_EQ(h.dlg.Link().AwaitRxQueue(1, BoxLink::QueueErrorRule::KeepAsking), BoxLink::QueueWait::Missed);
  EXPECT_GE(h.clock.Now() - start, kReplyWaitMs);
  EXPECT_GT(h.clock.Pauses(), 0u);
  EXPECT_LE(h.clock.LastPauseLimit(), 1000u);

  const std::uint64_t pauses = h.clock.Pauses();
  h.bridge.QueueRx({0x01});
  EXPECT_EQ(h.dlg.Link().AwaitRxQueue(1, BoxLink::QueueErrorRule::KeepAsking), BoxLink::QueueWait::Enough);
  EXPECT_EQ(h.clock.Pauses(), pauses);
}

}  // namespace
}  // namespace stelvane::testing
