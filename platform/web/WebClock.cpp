#include "platform/web/WebClock.h"

#include <emscripten.h>

// Sleeps `ms` milliseconds in the browser. The browser stretches a timer set
// from inside another timer's callback, after a few such levels, to at least
// 4 ms; every resumed wait runs in the callback of the one before, so each
// sleep first hops through a message, which starts a fresh chain. With 0 it
// only lets the browser run what is pending and comes straight back.
EM_ASYNC_JS(void, web_sleep, (int ms), {
  await new Promise(resolve => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      if (ms > 0) setTimeout(resolve, ms); else resolve();
    };
    channel.port2.postMessage(0);
  });
});

namespace stelvane::web {

std::uint32_t WebClock::TickCount() {
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(emscripten_get_now()));
}

std::uint64_t WebClock::MicroCount() { return static_cast<std::uint64_t>(emscripten_get_now() * 1000.0); }

void WebClock::Sleep(std::uint32_t ms) {
  // A browser timer may end milliseconds late, which a simulated device's
  // replies would add to every exchange: the sleep is a timed wait instead.
  WaitAtLeast(*this, ms);
}

void WebClock::Pause(std::uint32_t upToMicros) {
  // A browser timer ends up to a millisecond late: with two or more
  // milliseconds left the pause sleeps one, and in the last stretch of a wait
  // it only gives the browser a turn, so that the wait ends on time.
  web_sleep(upToMicros >= 2000 ? 1 : 0);
}

}  // namespace stelvane::web
