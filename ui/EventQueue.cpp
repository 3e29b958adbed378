#include "ui/EventQueue.h"

#include <algorithm>

namespace stelvane {

namespace {

// How far `due` lies ahead of `now`, negative once it has passed; correct
// across the tick counter's wrap.
std::int32_t Ahead(std::uint32_t now, std::uint32_t due) { return static_cast<std::int32_t>(due - now); }

}  // namespace

void TimerTable::Set(std::uint32_t id, std::uint32_t periodMs) {
  timers_[id] = Timer{periodMs, clock_.TickCount() + periodMs};
}

std::uint32_t TimerTable::Period(std::uint32_t id) const {
  const auto it = timers_.find(id);
  return it == timers_.end() ? 0 : it->second.period;
}

std::optional<std::uint32_t> TimerTable::TakeDue() {
  const std::uint32_t now = clock_.TickCount();
  for (auto& [id, t] : timers_) {
    if (Ahead(now, t.due) <= 0) {
      t.due = now + t.period;
      return id;
    }
  }
  return std::nullopt;
}

std::uint32_t TimerTable::UntilDue(std::uint32_t now, std::uint32_t capMs) const {
  std::uint32_t wait = capMs;
  for (const auto& [id, t] : timers_) {
    wait = std::min(wait, static_cast<std::uint32_t>(std::max<std::int32_t>(Ahead(now, t.due), 0)));
  }
  return wait;
}

}  // namespace stelvane
