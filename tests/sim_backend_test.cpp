// The simulator as the bridge factory makes it: what it refuses before any
// device is touched, and what it leaves behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "sim/SimBackend.h"
#include "tests/support/TempDir.h"
#include "tests/support/VirtualClock.h"

namespace stelvane::testing {
namespace {

TEST(SimBackend, UnusableFilesAreRefusedAtOnceWithTheirPath) {
  TempDir dir;
  const std::string big = dir.Write("big.bin", std::string(64512 + 1, '\xFF'));
  const std::string missingFolder = (dir.Path() / "no-such-folder" / "out.bin").string();
  struct Case {
    std::string name;
    std::string text;
    std::string mentions;  // the refusal names this path
  };
  std::vector<Case> cases = {
      {"flash-in a folder", "esc,flash-in=" + dir.Path().string(), dir.Path().string()},
      {"flash-in longer than the flash", "esc,flash-in=" + big, big},
      {"flash-in missing", "esc,flash-in=" + missingFolder, missingFolder},
      {"esc-out in a missing folder", "esc,esc-out=" + missingFolder, missingFolder},
      {"flash-out in a missing folder", "esc,flash-out=" + missingFolder, missingFolder},
  };
#ifndef _WIN32
  // Neither ends nor is an image: a device that never stops, a pipe that may
  // never deliver.
  cases.push_back({"flash-in a device", "esc,flash-in=/dev/zero", "/dev/zero"});
#endif
#if !defined(_WIN32) && !defined(__EMSCRIPTEN__)  // Node's file system under WebAssembly makes no pipes
  const std::string fifo = (dir.Path() / "pipe").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  cases.push_back({"flash-in a pipe", "esc,flash-in=" + fifo, fifo});
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VirtualClock clock;
    std::string error;
    EXPECT_EQ(sim::MakeSimBackend(clock, c.text, error), nullptr);
    EXPECT_NE(error.find(c.mentions), std::string::npos) << error;
  }
}

TEST(SimBackend, CheckingTheDumpPathsLeavesNothingBehind) {
  TempDir dir;
  const auto out = dir.Path() / "esc.bin";
  const std::string kept = dir.Write("flash.bin", "earlier dump");
  VirtualClock clock;
  std::string error;
  auto backend = sim::MakeSimBackend(clock, "esc,esc-out=" + out.string() + ",flash-out=" + kept, error);
  ASSERT_NE(backend, nullptr) << error;
  EXPECT_FALSE(std::filesystem::exists(out));
  EXPECT_EQ(std::filesystem::file_size(kept), std::string("earlier dump").size());
  ASSERT_TRUE(backend->Finish(error)) << error;
  EXPECT_TRUE(std::filesystem::exists(out));
  EXPECT_EQ(std::filesystem::file_size(kept), 64512u);
}

}  // namespace
}  // namespace stelvane::testing
