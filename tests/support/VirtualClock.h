#pragma once
#include <cstdint>

#include "port/Clock.h"

namespace stelvane::testing {

// A clock for tests: every read (TickCount or MicroCount) advances it by
// `step` ms after returning the current value, so a wait of seconds finishes
// at once and in a fixed number of reads. Sleep advances it by the time asked
// for. A Pause takes no virtual time, only counts: time moves by reads alone,
// so a wait ends after the same reads whether it pauses between them or not.
// Time is kept in microseconds, so a test can start a wait part-way into a
// millisecond tick.
class VirtualClock final : public IClock {
 public:
  explicit VirtualClock(std::uint32_t start = 0, std::uint32_t step = 1)
      : micros_(std::uint64_t{start} * 1000), stepMicros_(std::uint64_t{step} * 1000) {}
  std::uint32_t TickCount() override { return Ticks(Read()); }
  std::uint64_t MicroCount() override { return Read(); }
  void Sleep(std::uint32_t ms) override { micros_ += std::uint64_t{ms} * 1000; }
  void Pause(std::uint32_t upToMicros) override {
    ++pauses_;
    lastPauseLimit_ = upToMicros;
  }
  void Advance(std::uint32_t ms) { micros_ += std::uint64_t{ms} * 1000; }
  void AdvanceMicros(std::uint64_t us) { micros_ += us; }
  void SetStep(std::uint32_t step) { stepMicros_ = std::uint64_t{step} * 1000; }
  void SetStepMicros(std::uint64_t us) { stepMicros_ = us; }
  std::uint32_t Now() const { return Ticks(micros_); }
  std::uint64_t NowMicros() const { return micros_; }
  std::uint64_t Reads() const { return reads_; }
  std::uint64_t Pauses() const { return pauses_; }
  std::uint32_t LastPauseLimit() const { return lastPauseLimit_; }

 private:
  // The tick counter wraps at 32 bits like the real one; the microsecond
  // count runs on.
  static std::uint32_t Ticks(std::uint64_t micros) { return static_cast<std::uint32_t>(micros / 1000); }
  std::uint64_t Read() {
    const std::uint64_t t = micros_;
    micros_ += stepMicros_;
    ++reads_;
    return t;
  }

  std::uint64_t micros_;
  std::uint64_t stepMicros_;
  std::uint64_t reads_ = 0;
  std::uint64_t pauses_ = 0;
  std::uint32_t lastPauseLimit_ = 0;
};

}  // namespace stelvane::testing
