#pragma once
// The controller on the headless host against the built-in simulator, on a
// virtual clock, wired as a front end wires it: the simulator's hot-plug
// notifications reach the dialog through the host's event queue.
#include <memory>
#include <stdexcept>
#include <string>

#include "sim/SimBridge.h"
#include "sim/SimConfig.h"
#include "tests/support/DialogPeer.h"
#include "tests/support/HeadlessController.h"
#include "tests/support/VirtualClock.h"

namespace stelvane::testing {

inline sim::SimConfig ParsedSim(const std::string& text) {
  sim::SimConfig config;
  std::string error;
  if (!sim::ParseSimConfig(text, config, error)) throw std::invalid_argument(error);
  return config;
}

// Built before the controller, which talks to them until it goes.
struct SimDesk {
  SimDesk(const sim::SimConfig& config, const FlashImage* flash) : bridge(clock, config, flash) {}
  VirtualClock clock;
  sim::SimBridge bridge;
};

struct SimHarness : SimDesk, HeadlessController {
  explicit SimHarness(const sim::SimConfig& config, const FlashImage* flash = nullptr)
      : SimDesk(config, flash), HeadlessController(bridge, clock) {
    Follow(bridge);
  }
  explicit SimHarness(const std::string& text = "esc") : SimHarness(ParsedSim(text)) {}

  // Runs the event loop until the poll has found `target`, at most `ms` of
  // (virtual) time.
  bool WaitForTarget(std::int32_t target, std::uint32_t ms = 10000) {
    return window.RunUntil([&] { return Peer(dlg).m_nTarget == target; }, ms);
  }
};

}  // namespace stelvane::testing
