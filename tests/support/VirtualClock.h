#pragma once
#include <cstdint>

#include "app/Clock.h"

namespace stelvane::testing {

// A clock for tests: every TickCount read advances it by `step` ms (after
// returning the current value), so a busy wait of seconds finishes at once and
// in a fixed number of reads. Sleep advances it by the time asked for.
class VirtualClock final : public IClock {
 public:
  explicit VirtualClock(std::uint32_t start = 0, std::uint32_t step = 1)
      : now_(start), step_(step) {}
  std::uint32_t TickCount() override {
    const std::uint32_t t = now_;
    now_ += step_;
    ++reads_;
    return t;
  }
  void Sleep(std::uint32_t ms) override { now_ += ms; }
  void Advance(std::uint32_t ms) { now_ += ms; }
  void SetStep(std::uint32_t step) { step_ = step; }
  std::uint32_t Now() const { return now_; }
  std::uint64_t Reads() const { return reads_; }

 private:
  std::uint32_t now_;
  std::uint32_t step_;
  std::uint64_t reads_ = 0;
};

}  // namespace stelvane::testing
