// Replays every seed and every kept crash input of the fuzz targets through
// the entries the fuzzers use, so the inputs stay checked in every build,
// with or without clang and libFuzzer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "tests/support/FuzzEntries.h"

namespace stelvane::testing {

// Names the target in test output instead of dumping its bytes.
void PrintTo(const FuzzTarget& target, std::ostream* os) { *os << target.name; }

namespace {

namespace fs = std::filesystem;

const fs::path kFuzzDir = fs::path(__FILE__).parent_path() / "fuzz";

std::vector<std::uint8_t> ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Regular files only: a folder may hold a placeholder that keeps it in git.
std::vector<fs::path> InputsIn(const fs::path& folder) {
  std::vector<fs::path> files;
  if (!fs::is_directory(folder)) return files;
  for (const auto& e : fs::directory_iterator(folder)) {
    if (e.is_regular_file() && e.path().filename() != ".gitkeep") files.push_back(e.path());
  }
  return files;
}

class FuzzReplay : public ::testing::TestWithParam<FuzzTarget> {};

TEST_P(FuzzReplay, EverySeedAndKeptInputHoldsTheProperties) {
  const FuzzTarget& target = GetParam();
  const auto seeds = InputsIn(kFuzzDir / "corpus" / target.name);
  // A target without seeds would start its fuzzing blind; the corpus belongs
  // to the target as much as its entry does.
  EXPECT_FALSE(seeds.empty()) << "no seeds for " << target.name;
  auto inputs = seeds;
  const auto kept = InputsIn(kFuzzDir / "regressions" / target.name);
  inputs.insert(inputs.end(), kept.begin(), kept.end());
  for (const fs::path& file : inputs) {
    const std::vector<std::uint8_t> data = ReadAll(file);
    EXPECT_EQ(target.entry(data), "") << file;
  }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay, ::testing::ValuesIn(kFuzzTargets),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

}  // namespace
}  // namespace stelvane::testing
