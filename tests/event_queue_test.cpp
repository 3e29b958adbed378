// The hosts' event queue: posted events in order, a timer's tick only when no
// event waits, missed ticks not made up for, and the idle wait across the
// tick counter's wrap.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/VirtualClock.h"
#include "ui/EventQueue.h"

namespace {

using stelvane::EventQueue;
using stelvane::testing::VirtualClock;
using Queue = EventQueue<std::string>;

// What the queue hands out, one word each: the event, or "tick N".
std::vector<std::string> Drain(Queue& q) {
  std::vector<std::string> out;
  while (const auto next = q.Next()) {
    if (const auto* e = std::get_if<std::string>(&*next)) {
      out.push_back(*e);
    } else {
      out.push_back("tick " + std::to_string(std::get<Queue::TimerTick>(*next).id));
    }
  }
  return out;
}

TEST(EventQueue, PostedEventsComeFirstAndADueTimerTicksOnceWhenNoneWaits) {
  VirtualClock clock(1000, 0);  // time moves only when the test moves it
  Queue q(clock);
  q.Timers().Set(7, 100);
  q.Timers().Set(9, 500);
  clock.Advance(100);
  q.Post("a");
  q.Post("b");
  EXPECT_EQ(Drain(q), (std::vector<std::string>{"a", "b", "tick 7"}));

  // Three periods missed while busy: one tick, the next a period from now.
  clock.Advance(350);
  EXPECT_EQ(Drain(q), (std::vector<std::string>{"tick 7"}));
  EXPECT_EQ(q.Timers().UntilDue(clock.Now(), 1000), 50u);  // timer 9, due at 1500
  clock.Advance(50);
  EXPECT_EQ(Drain(q), (std::vector<std::string>{"tick 9"}));
}

TEST(EventQueue, KilledAndClearedTimersNoLongerTick) {
  VirtualClock clock(0, 0);
  Queue q(clock);
  q.Timers().Set(1, 10);
  q.Timers().Set(2, 10);
  EXPECT_EQ(q.Timers().Period(1), 10u);
  q.Timers().Kill(1);
  EXPECT_FALSE(q.Timers().Running(1));
  EXPECT_EQ(q.Timers().Period(1), 0u);
  clock.Advance(10);
  EXPECT_EQ(Drain(q), (std::vector<std::string>{"tick 2"}));

  q.Post("left over");
  q.Clear();
  clock.Advance(100);
  EXPECT_TRUE(Drain(q).empty());
  EXPECT_FALSE(q.Timers().Running(2));
}

TEST(EventQueue, IdleWaitIsTheNearestDueTimeCappedAndNeverNegative) {
  const struct {
    const char* name;
    std::uint32_t start;
    std::uint32_t period;
    std::uint32_t advance;
    std::uint32_t cap;
    std::uint32_t want;
  } cases[] = {
      {"due later", 0, 100, 30, 1000, 70},
      {"cap nearer", 0, 100, 30, 20, 20},
      {"overdue", 0, 100, 130, 1000, 0},
      {"due across the wrap", 0xFFFFFFF0u, 100, 0, 1000, 100},
      {"overdue across the wrap", 0xFFFFFFF0u, 10, 20, 1000, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VirtualClock clock(c.start, 0);
    Queue q(clock);
    EXPECT_EQ(q.Timers().UntilDue(clock.Now(), c.cap), c.cap);  // no timer
    q.Timers().Set(1, c.period);
    clock.Advance(c.advance);
    EXPECT_EQ(q.Timers().UntilDue(clock.Now(), c.cap), c.want);
  }
}

}  // namespace
