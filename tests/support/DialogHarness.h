#pragma once
// The controller on the headless host, a scripted bridge and a virtual clock,
// with the executable "installed" in a temporary folder.
#include <cstddef>

#include "tests/support/FakeBridge.h"
#include "tests/support/HeadlessController.h"
#include "tests/support/VirtualClock.h"

namespace stelvane::testing {

// Built before the controller, which talks to them until it goes.
struct ScriptedDesk {
  explicit ScriptedDesk(std::size_t devices) : bridge(&clock, devices) {}
  VirtualClock clock;
  FakeBridge bridge;
};

struct DialogHarness : ScriptedDesk, HeadlessController {
  explicit DialogHarness(std::size_t devices = 1) : ScriptedDesk(devices), HeadlessController(bridge, clock) {
    bridge.watchedLock = &dlg.Link().Lock();
  }

  // Start-up, then forget its calls so a test sees only its own traffic.
  void Init() {
    dlg.OnInitDialog();
    bridge.calls.clear();
  }
};

}  // namespace stelvane::testing
