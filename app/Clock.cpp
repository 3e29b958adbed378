/*
 * Reads milliseconds from steady_clock and builds a busy-wait on TickCount that spins without
 * calling Sleep.
 */
#include "app/Clock.h"

#include <chrono>
#include <thread>

namespace stelvane {

void WaitAtLeast(IClock& clock, std::uint32_t ms) {
  const std::uint32_t start = clock.TickCount();
  while (TicksSince(start, clock.TickCount()) < ms) {
  }
}

SystemClock::SystemClock() = default;

std::uint32_t SystemClock::TickCount() {
  using namespace std::chrono;
  // The cast keeps the low 32 bits: 4294967296 ms reads as 0, one tick after 4294967295.
  return static_cast<std::uint32_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void SystemClock::Sleep(std::uint32_t ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace stelvane
