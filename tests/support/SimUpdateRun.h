#pragma once
// One update against the simulator, as a user runs it: the poll finds the
// target in its mode, SELECT is pressed with a chosen file, and the update
// runs to its ending. Used by the tests that throw faults and bad files at
// both update procedures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "port/Controls.h"
#include "sim/SimConfig.h"
#include "tests/support/SimHarness.h"
#include "tests/support/DialogPeer.h"

namespace stelvane::testing {

// The version the simulated ESC reports is C4610100; an update file's name
// must start with its first five characters.
inline constexpr char kEscFileName[] = "C4610100_update.vx";
inline constexpr char kEscSuccessText[] = "Update Successfull!";
inline constexpr char kBoxSuccessText[] = "Successfully Loaded Image";
inline constexpr char kBoxLoadFailed[] =
    "Failed to Load Image Properly\nPlease Check Settings and Try Again";
inline constexpr char kHexReadError[] = "Error Getting Data From Hex File";
inline constexpr std::uint32_t kPollAfterEscUpdateMs = 500;
inline constexpr std::uint32_t kPollAfterBoxUpdateMs = 1000;

struct SimUpdateRun {
  explicit SimUpdateRun(const sim::SimConfig& config = {}) : h(config) {}

  // Start-up in the mode, then the poll until it has found the target.
  bool Find(int modeButton, std::int32_t target) {
    h.Start(modeButton);
    return h.WaitForTarget(target);
  }

  // SELECT with `path` chosen in the file dialog; returns once the update
  // has ended (it runs inside the click, as on the desktop).
  void Select(const std::string& path) {
    messagesBefore = h.window.Messages().size();
    h.window.fileAnswers.push_back(path);
    h.dlg.OnSelect();
  }

  std::vector<std::string> MessagesSinceSelect() const {
    std::vector<std::string> out;
    const auto& all = h.window.Messages();
    for (std::size_t i = messagesBefore; i < all.size(); ++i) out.push_back(all[i].text);
    return out;
  }

  // What every ending leaves behind: the controls usable and the poll back.
  void ExpectIdleAgain(std::uint32_t pollPeriodMs) {
    for (int id : {IDC_SELECT, IDC_PROGRAM_BOX, IDC_ESC, IDC_REPAIR_MODE}) {
      EXPECT_TRUE(h.window.Control(id).enabled) << "control " << id;
    }
    EXPECT_TRUE(h.window.TimerRunning(kPollTimerId));
    EXPECT_EQ(h.window.TimerPeriod(kPollTimerId), pollPeriodMs);
    EXPECT_FALSE(Peer(h.dlg).m_bUpdating);
  }

  SimHarness h;
  TempDir files;
  std::size_t messagesBefore = 0;
};

}  // namespace stelvane::testing
