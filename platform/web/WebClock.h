#pragma once
// The clock port in the browser: the page's monotonic clock for readings, and
// every wait given back to the browser through Asyncify, so that the page
// paints and takes input while the program waits and no core is kept busy.
#include "port/Clock.h"

namespace stelvane::web {

class WebClock final : public IClock {
 public:
  std::uint32_t TickCount() override;
  std::uint64_t MicroCount() override;
  void Sleep(std::uint32_t ms) override;
  void Pause(std::uint32_t upToMicros) override;
  void Rest(std::uint32_t micros) override;
};

}  // namespace stelvane::web
