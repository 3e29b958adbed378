#pragma once
// The event queue of a window host that has no system message loop to lean
// on (the headless host, the browser's): events posted in order, and timers
// on the clock port. A timer tick is generated only when no posted event
// waits, as a system's message queue does, so a busy queue delays ticks
// rather than piling them up.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "port/Clock.h"

namespace stelvane {

// What a host posts for the dialog; each host queues the kinds it has.
namespace posted {
struct Command {  // a click on a control
  int id;
};
struct Cancel {};  // Escape, or the window's close request
struct LButtonDown {  // a left press on the window's face
  int x, y;
};
struct About {};  // the About item of the window's menu
struct Task {  // work that runs in the loop once it comes round
  std::function<void()> run;
};
struct DeviceChange {  // a device notification, as the system words it
  std::uint32_t event;
  std::vector<std::uint8_t> record;
};
}  // namespace posted

// The running timers: each is due a period after it was set or last ticked.
// Ticks missed while the program was busy are not made up for.
class TimerTable {
 public:
  explicit TimerTable(IClock& clock) : clock_(clock) {}

  // Sets or restarts a timer; its first tick is one period from now.
  void Set(std::uint32_t id, std::uint32_t periodMs);
  void Kill(std::uint32_t id) { timers_.erase(id); }
  void Clear() { timers_.clear(); }
  bool Running(std::uint32_t id) const { return timers_.count(id) != 0; }
  // The timer's period; 0 when it is not running.
  std::uint32_t Period(std::uint32_t id) const;
  // The first due timer, its next tick moved a period on from now.
  std::optional<std::uint32_t> TakeDue();
  // Milliseconds from `now` until the next tick is due: 0 when one is, at
  // most `capMs`.
  std::uint32_t UntilDue(std::uint32_t now, std::uint32_t capMs) const;

 private:
  struct Timer {
    std::uint32_t period;
    std::uint32_t due;
  };
  IClock& clock_;
  std::map<std::uint32_t, Timer> timers_;
};

template <class Event>
class EventQueue {
 public:
  struct TimerTick {
    std::uint32_t id;
  };
  // What to handle next: a posted event, or a timer's tick.
  using Item = std::variant<Event, TimerTick>;

  explicit EventQueue(IClock& clock) : timers_(clock) {}

  void Post(Event e) { events_.push_back(std::move(e)); }
  // The oldest posted event; only when none waits, a due timer's tick.
  std::optional<Item> Next() {
    if (!events_.empty()) {
      Item item{std::in_place_index<0>, std::move(events_.front())};
      events_.pop_front();
      return item;
    }
    if (const auto id = timers_.TakeDue()) return Item{std::in_place_index<1>, TimerTick{*id}};
    return std::nullopt;
  }
  // Drops the waiting events and stops every timer.
  void Clear() {
    events_.clear();
    timers_.Clear();
  }

  TimerTable& Timers() { return timers_; }
  const TimerTable& Timers() const { return timers_; }

 private:
  std::deque<Event> events_;
  TimerTable timers_;
};

}  // namespace stelvane
