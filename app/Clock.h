#pragma once
// The clock port: the millisecond tick counter, an unsigned 32-bit value that
// wraps. The controller measures every wait by busy-polling TickCount and never
// sleeps; Sleep exists for simulated devices, which stand in for real time
// passing on the other side of the cable.
#include <cstdint>

namespace stelvane {

class IClock {
 public:
  virtual ~IClock() = default;
  virtual std::uint32_t TickCount() = 0;
  virtual void Sleep(std::uint32_t ms) = 0;
};

// Elapsed milliseconds from `start` to `now`; correct across the wrap.
inline std::uint32_t TicksSince(std::uint32_t start, std::uint32_t now) { return now - start; }

// Busy-waits until at least `ms` milliseconds have passed on `clock`.
void WaitAtLeast(IClock& clock, std::uint32_t ms);

// The machine's monotonic clock.
class SystemClock final : public IClock {
 public:
  SystemClock();
  std::uint32_t TickCount() override;
  void Sleep(std::uint32_t ms) override;
};

}  // namespace stelvane
