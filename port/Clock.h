#pragma once
// The clock port. TickCount is the millisecond tick counter, an unsigned 32-bit
// value that wraps; the controller's rules are written against it. MicroCount
// is a finer monotonic reading: a tick counter cannot tell how far into the
// current millisecond a wait began, so "at least t ms" measured in ticks may
// end up to a millisecond early. A wait looks at its condition, and between
// two looks gives the processor back with Pause rather than spinning a core.
// Sleep exists for simulated devices, which stand in for real time passing on
// the other side of the cable.
#include <cstdint>

namespace stelvane {

class IClock {
 public:
  virtual ~IClock() = default;
  virtual std::uint32_t TickCount() = 0;
  // Monotonic microseconds from an arbitrary origin; 64 bits do not wrap.
  virtual std::uint64_t MicroCount() = 0;
  virtual void Sleep(std::uint32_t ms) = 0;
  // A short pause between two looks at a wait's condition: a fraction of a
  // millisecond, never much more than `upToMicros` (what is left of the
  // wait). How a platform pauses so briefly is its own business.
  virtual void Pause(std::uint32_t upToMicros) = 0;
  // The rest of a timed wait, when nothing is looked at before it ends:
  // about `micros`, never much more. By default one pause; a clock whose
  // every pause costs a wake-up of its own (the browser's) sleeps it at once.
  virtual void Rest(std::uint32_t micros) { Pause(micros); }
};

// Elapsed milliseconds from `start` to `now`; correct across the wrap.
inline std::uint32_t TicksSince(std::uint32_t start, std::uint32_t now) { return now - start; }

// The longest pause the system clock takes between two looks of a wait:
// short enough that a reply is noticed soon after it lands and a wait ends
// close to its time, long enough that waiting costs next to no processor time.
inline constexpr std::uint32_t kWaitPauseMicros = 900;

// Returns once at least `ms` milliseconds have passed on `clock`, measured
// with MicroCount, resting between its looks at the clock.
void WaitAtLeast(IClock& clock, std::uint32_t ms);

// The machine's monotonic clock.
class SystemClock final : public IClock {
 public:
  SystemClock();
  std::uint32_t TickCount() override;
  std::uint64_t MicroCount() override;
  void Sleep(std::uint32_t ms) override;
  void Pause(std::uint32_t upToMicros) override;
};

}  // namespace stelvane
