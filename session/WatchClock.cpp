#include "session/WatchClock.h"

#include <algorithm>

namespace stelvane::session {

void WatchClock::Look(std::uint32_t now) {
  // What the watcher does (printing a note) may look at the clock again.
  if (!watch || looking_ || std::this_thread::get_id() != owner_) return;
  looking_ = true;
  try {
    watch(now);
  } catch (...) {
    looking_ = false;
    throw;
  }
  looking_ = false;
}

std::uint32_t WatchClock::TickCount() {
  const std::uint32_t now = base_.TickCount();
  Look(now);
  return now;
}

std::uint64_t WatchClock::MicroCount() {
  const std::uint64_t now = base_.MicroCount();
  Look(static_cast<std::uint32_t>(now / 1000));
  return now;
}

void WatchClock::Pause(std::uint32_t upToMicros) {
  base_.Pause(upToMicros);
  Look(base_.TickCount());
}

void WatchClock::Sleep(std::uint32_t ms) {
  // A simulated read may sleep for its whole time-out; in slices, an
  // interruption is seen within one.
  while (ms > 0) {
    const std::uint32_t slice = std::min(ms, kSliceMs);
    base_.Sleep(slice);
    ms -= slice;
    Look(base_.TickCount());
  }
}

}  // namespace stelvane::session
