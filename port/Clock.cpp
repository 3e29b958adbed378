#include "port/Clock.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <thread>

#ifdef __linux__
#include <sys/prctl.h>
#endif

namespace stelvane {

void WaitAtLeast(IClock& clock, std::uint32_t ms) {
  const std::uint64_t start = clock.MicroCount();
  const std::uint64_t wanted = std::uint64_t{ms} * 1000;
  // Each reading is cut to a whole microsecond, so the difference of two may
  // run up to one ahead of the time that really passed: only a difference
  // beyond the wanted time proves that the whole of it has passed.
  for (;;) {
    const std::uint64_t elapsed = clock.MicroCount() - start;
    if (elapsed > wanted) return;
    const std::uint64_t left = wanted - elapsed + 1;
    clock.Rest(static_cast<std::uint32_t>(std::min<std::uint64_t>(left, std::numeric_limits<std::uint32_t>::max())));
  }
}

SystemClock::SystemClock() {
#ifdef __linux__
  // The kernel lets a sleep run up to 50 us late by default, which on the
  // waits' short pauses would add a percent to every timed wait.
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
#endif
}

std::uint32_t SystemClock::TickCount() {
  using namespace std::chrono;
  return static_cast<std::uint32_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

std::uint64_t SystemClock::MicroCount() {
  using namespace std::chrono;
  return static_cast<std::uint64_t>(
      duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

void SystemClock::Sleep(std::uint32_t ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void SystemClock::Pause(std::uint32_t upToMicros) {
#ifdef _WIN32
  // Windows rounds every sleep up to its timer period (1 ms at best, once
  // the front end has asked for it; 15.6 ms otherwise): a sub-millisecond
  // pause would overshoot a short wait, so the last stretch yields on the
  // fine clock instead. One microsecond more than asked: the waits read whole
  // microseconds, and a difference of two readings can run up to one ahead
  // of the time that really passed, which would end a wait just short.
  if (upToMicros < 1500) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(upToMicros + 1);
    while (std::chrono::steady_clock::now() < until) std::this_thread::yield();
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
#else
  std::this_thread::sleep_for(std::chrono::microseconds(std::min(upToMicros, kWaitPauseMicros)));
#endif
}

}  // namespace stelvane
