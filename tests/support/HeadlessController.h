#pragma once
// The controller on the headless host, its executable "installed" in a
// temporary folder: what every test that drives the controller stands on.
// The bridge and the clock belong to the test; a harness that owns them
// derives from a holder of them first, so that they outlive the controller.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "app/VXDlg.h"
#include "platform/headless/HeadlessWindow.h"
#include "port/Controls.h"
#include "tests/support/TempDir.h"

namespace stelvane::testing {

inline constexpr char kTestAppName[] = "stelvane-test";

struct HeadlessController {
  HeadlessController(IUsbBridge& bridge, IClock& clock)
      : window(clock, (exeDir.Path() / kTestAppName).string(), kTestAppName), dlg(window, bridge, clock) {
    window.Attach(dlg);
  }

  // Device arrivals and removals from `source` (a bridge back end or the
  // simulator), queued on the host and handled in the controller's own loop,
  // as a window would deliver them.
  template <class Source>
  void Follow(Source& source) {
    source.SetNotifySink([this](std::uint32_t event, std::vector<std::uint8_t> record) {
      window.PostDeviceChange(event, std::move(record));
    });
    window.eventSource = [&source] { source.Poll(); };
  }
  // Start-up, then a click on a mode button as a user would.
  void Start(int modeButton) {
    dlg.OnInitDialog();
    window.PostCommand(modeButton);
  }
  // A click on SELECT with `file` as the file dialog's answer; true once the
  // update has an outcome.
  bool Select(const std::string& file) {
    window.fileAnswers.push_back(file);
    window.PostCommand(IDC_SELECT);
    return window.RunUntil([&] { return dlg.LastOutcome() != UpdateOutcome::None; }, 120000);
  }
  // The texts of the message boxes shown so far.
  std::vector<std::string> MessageTexts() const {
    std::vector<std::string> out;
    for (const auto& m : window.Messages()) out.push_back(m.text);
    return out;
  }
  // The same, one a line.
  std::string Messages() const {
    std::string all;
    for (const auto& m : window.Messages()) all += m.text + "\n";
    return all;
  }

  TempDir exeDir;
  HeadlessWindow window;
  CVXDlg dlg;
};

}  // namespace stelvane::testing
