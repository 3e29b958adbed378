// The libFuzzer entry of one target, built once per target with
// STELVANE_FUZZ_TARGET naming it. The checks live in tests/support/FuzzEntries
// so that the regression test replays kept inputs through the same code.
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "tests/support/FuzzEntries.h"

namespace {

stelvane::testing::FuzzEntry FindEntry() {
  for (const auto& target : stelvane::testing::kFuzzTargets) {
    if (target.name == std::string_view(STELVANE_FUZZ_TARGET)) return target.entry;
  }
  std::fprintf(stderr, "no fuzz target named %s\n", STELVANE_FUZZ_TARGET);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const stelvane::testing::FuzzEntry entry = FindEntry();
  const std::string broken = entry({data, size});
  if (!broken.empty()) {
    // Aborting makes libFuzzer keep the input as a crash.
    std::fprintf(stderr, "property broken: %s\n", broken.c_str());
    std::abort();
  }
  return 0;
}
