#include "platform/web/WebClock.h"

#include <emscripten.h>

namespace stelvane::web {

std::uint32_t WebClock::TickCount() { return static_cast<std::uint32_t>(static_cast<std::uint64_t>(emscripten_get_now())); }

std::uint64_t WebClock::MicroCount() { return static_cast<std::uint64_t>(emscripten_get_now() * 1000.0); }

void WebClock::Sleep(std::uint32_t ms) { emscripten_sleep(ms); }

void WebClock::Pause(std::uint32_t upToMicros) {
  // The browser's timers have millisecond steps: a pause shorter than one
  // still goes back to the browser, which runs its own work and then resumes.
  emscripten_sleep(upToMicros >= 2000 ? 1 : 0);
}

}  // namespace stelvane::web
