#pragma once
// The session's clock: the machine's clock with a look-out. Every wait of the
// controller and of the simulator measures time through it, also the busy
// waits that service no window message, so it is where the command line can
// notice an interruption or a long silence while the controller waits.
#include <cstdint>
#include <functional>
#include <thread>

#include "port/Clock.h"

namespace stelvane::session {

class WatchClock final : public IClock {
 public:
  // Called with the current tick at every look at the clock and at least
  // every `kSliceMs` of a sleep; it may throw (Interrupted) to leave the wait.
  std::function<void(std::uint32_t now)> watch;

  std::uint32_t TickCount() override;
  std::uint64_t MicroCount() override;
  void Sleep(std::uint32_t ms) override;
  void Pause(std::uint32_t upToMicros) override;

 private:
  static constexpr std::uint32_t kSliceMs = 50;
  void Look(std::uint32_t now);

  SystemClock base_;
  bool looking_ = false;
  // The watcher acts on the program's own state and may throw: a bridge
  // that reads the clock from a thread of its own must not run it.
  std::thread::id owner_ = std::this_thread::get_id();
};

}  // namespace stelvane::session
