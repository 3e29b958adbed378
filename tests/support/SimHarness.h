#pragma once
// The controller on the headless host against the built-in simulator, on a
// virtual clock, wired as a front end wires it: the simulator's hot-plug
// notifications reach the dialog through the host's event queue.
#include <memory>
#include <stdexcept>
#include <string>

#include "port/Controls.h"
#include "app/VXDlg.h"
#include "platform/headless/HeadlessWindow.h"
#include "sim/SimBridge.h"
#include "sim/SimConfig.h"
#include "tests/support/TempDir.h"
#include "tests/support/VirtualClock.h"
#include "tests/support/DialogPeer.h"

namespace stelvane::testing {

inline sim::SimConfig ParsedSim(const std::string& text) {
  sim::SimConfig config;
  std::string error;
  if (!sim::ParseSimConfig(text, config, error)) throw std::invalid_argument(error);
  return config;
}

struct SimHarness {
  explicit SimHarness(const sim::SimConfig& config, const FlashImage* flash = nullptr)
      : bridge(clock, config, flash),
        window(clock, (exeDir.Path() / "stelvane-test").string(), "stelvane-test"),
        dlg(window, bridge, clock) {
    window.Attach(dlg);
    bridge.SetNotifySink([this](std::uint32_t event, std::vector<std::uint8_t> record) {
      window.PostDeviceChange(event, std::move(record));
    });
    window.eventSource = [this] { bridge.Poll(); };
  }
  explicit SimHarness(const std::string& text = "esc") : SimHarness(ParsedSim(text)) {}

  // Start-up, then a click on a mode button as a user would.
  void Start(int modeButton) {
    dlg.OnInitDialog();
    window.PostCommand(modeButton);
  }
  // Runs the event loop until the poll has found `target`, at most `ms` of
  // (virtual) time.
  bool WaitForTarget(std::int32_t target, std::uint32_t ms = 10000) {
    return window.RunUntil([&] { return Peer(dlg).m_nTarget == target; }, ms);
  }

  TempDir exeDir;
  VirtualClock clock;
  sim::SimBridge bridge;
  HeadlessWindow window;
  CVXDlg dlg;
};

}  // namespace stelvane::testing
