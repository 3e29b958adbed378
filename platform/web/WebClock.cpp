#include "platform/web/WebClock.h"

#include <emscripten.h>

// Sleeps `ms` milliseconds in the browser, on the page's timers (timers.js),
// which a hidden tab does not slow down and which are not stretched when set
// from inside another timer's callback. With 0 it only lets the browser run
// what is pending and comes straight back.
EM_ASYNC_JS(void, web_sleep, (int ms), { await StelvaneTimers.sleep(ms); });
// Comes back once `micros` have passed on the page's clock, which is the
// clock the waits read, so one trip covers the whole rest of a wait.
EM_ASYNC_JS(void, web_rest, (double micros), { await StelvaneTimers.rest(micros / 1000); });

namespace stelvane::web {

namespace {

// What a 1 ms browser timer usually takes, on an idle machine.
constexpr std::uint32_t kTimerStepMicros = 1200;

}  // namespace

std::uint32_t WebClock::TickCount() {
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(emscripten_get_now()));
}

std::uint64_t WebClock::MicroCount() { return static_cast<std::uint64_t>(emscripten_get_now() * 1000.0); }

void WebClock::Sleep(std::uint32_t ms) {
  // A browser timer may end milliseconds late, which a simulated device's
  // replies would add to every exchange: the sleep is a timed wait instead.
  WaitAtLeast(*this, ms);
}

void WebClock::Rest(std::uint32_t micros) {
  // Every look at the clock costs a turn of the browser and a round trip of
  // the suspended stack: the page ends the rest itself, on time, and the
  // wait's next look ends the wait.
  web_rest(static_cast<double>(micros));
}

void WebClock::Pause(std::uint32_t upToMicros) {
  // A browser timer of 1 ms ends a little after it, a fraction of a
  // millisecond when the machine is not busy: it is used while more than
  // that is left, and the last stretch of a wait only gives the browser a
  // turn, so that the wait ends on time without a core kept busy for long.
  web_sleep(upToMicros > kTimerStepMicros ? 1 : 0);
}

}  // namespace stelvane::web
