#pragma once
// One controller against the built-in simulator on the headless host, on
// whichever clock a benchmark needs, wired as the front ends wire it.
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "port/Controls.h"
#include "app/VXDlg.h"
#include "link/ForwardingBridge.h"
#include "platform/headless/HeadlessWindow.h"
#include "sim/SimBridge.h"
#include "sim/SimConfig.h"

namespace stelvane::bench {

// Above 0 while the thread is inside the simulator, so that a count of
// allocations can tell the tool's own from those of the device it talks to.
inline thread_local int tInSimulator = 0;

struct SimulatorScope {
  SimulatorScope() { ++tInSimulator; }
  ~SimulatorScope() { --tInSimulator; }
  SimulatorScope(const SimulatorScope&) = delete;
  SimulatorScope& operator=(const SimulatorScope&) = delete;
};

// The simulator's bridge with every call marked as the simulator's.
class MarkedBridge final : public BasicForwardingBridge<SimulatorScope> {
 public:
  explicit MarkedBridge(IUsbBridge& inner) : BasicForwardingBridge(inner) {}
  BridgeStatus CheckRxQueue(DeviceHandle handle, std::uint32_t& bytesInQueue,
                            std::uint32_t& queueStatus) override {
    ++queueChecks;
    return BasicForwardingBridge::CheckRxQueue(handle, bytesInQueue, queueStatus);
  }

  // Looks at the receive queue: what a spinning reply wait multiplied.
  std::uint64_t queueChecks = 0;
};

inline sim::SimConfig SimFrom(const std::string& text) {
  sim::SimConfig config;
  std::string error;
  if (!sim::ParseSimConfig(text, config, error)) throw std::invalid_argument(error);
  return config;
}

// A fresh folder under the system's temporary folder.
inline std::string MakeTempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "stelvane-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

struct Rig {
  Rig(IClock& clock, const std::string& simText, const std::string& exeDir)
      : bridge(clock, SimFrom(simText)),
        marked(bridge),
        window(clock, exeDir + "/stelvane", "stelvane"),
        dlg(window, marked, clock) {
    window.Attach(dlg);
    bridge.SetNotifySink([this](std::uint32_t event, std::vector<std::uint8_t> record) {
      window.PostDeviceChange(event, std::move(record));
    });
    window.eventSource = [this] {
      SimulatorScope s;
      bridge.Poll();
    };
  }

  // Start-up and the mode button, then the poll until it finds `target`.
  bool Find(int modeButton, std::int32_t target) {
    dlg.OnInitDialog();
    window.PostCommand(modeButton);
    return window.RunUntil([&] { return dlg.Target() == target; }, 10000);
  }

  // SELECT with `path` chosen; the update runs inside the click.
  bool Select(const std::string& path) {
    window.fileAnswers.push_back(path);
    dlg.OnSelect();
    return dlg.LastOutcome() == UpdateOutcome::Succeeded;
  }

  sim::SimBridge bridge;
  MarkedBridge marked;
  HeadlessWindow window;
  CVXDlg dlg;
};

}  // namespace stelvane::bench
