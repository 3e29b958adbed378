#pragma once
// The wall clock of the session log, set by the test.
#include <cstdint>

#include "log/SessionLog.h"

namespace stelvane::testing {

struct FixedWallClock final : IWallClock {
  std::int64_t now = 0;  // milliseconds since 1970-01-01T00:00:00Z
  std::int64_t UnixMillis() override { return now; }
};

}  // namespace stelvane::testing
