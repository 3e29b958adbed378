#pragma once
// The controller on the headless host, a scripted bridge and a virtual clock,
// with the executable "installed" in a temporary folder.
#include <string>

#include "app/VXDlg.h"
#include "platform/headless/HeadlessWindow.h"
#include "tests/support/FakeBridge.h"
#include "tests/support/TempDir.h"
#include "tests/support/VirtualClock.h"

namespace stelvane::testing {

inline constexpr char kTestAppName[] = "stelvane-test";

struct DialogHarness {
  explicit DialogHarness(std::size_t devices = 1)
      : bridge(&clock, devices),
        window(clock, (exeDir.Path() / kTestAppName).string(), kTestAppName),
        dlg(window, bridge, clock) {
    window.Attach(dlg);
    bridge.watchedLock = &dlg.Link().Lock();
  }

  // Start-up, then forget its calls so a test sees only its own traffic.
  void Init() {
    dlg.OnInitDialog();
    bridge.calls.clear();
  }

  // The texts of the message boxes shown so far.
  std::vector<std::string> MessageTexts() const {
    std::vector<std::string> out;
    for (const auto& m : window.Messages()) out.push_back(m.text);
    return out;
  }

  TempDir exeDir;
  VirtualClock clock;
  FakeBridge bridge;
  HeadlessWindow window;
  CVXDlg dlg;
};

}  // namespace stelvane::testing
