#pragma once
// The controller on the headless host, wired as the command line wires it,
// for the tests that drive it against emulated boxes.
#include <string>

#include "port/Controls.h"
#include "app/VXDlg.h"
#include "port/BridgeBackend.h"
#include "platform/headless/HeadlessWindow.h"
#include "tests/support/TempDir.h"

namespace stelvane::testing {

struct Controller {
  Controller(IUsbBridge& bridge, IClock& clock)
      : window(clock, (dir.Path() / "stelvane-test").string(), "stelvane-test"), dlg(window, bridge, clock) {
    window.Attach(dlg);
  }
  // Device arrivals and removals from `backend`, handled in this
  // controller's own loop.
  void Follow(IBridgeBackend& backend) {
    backend.SetNotifySink([this](std::uint32_t event, std::vector<std::uint8_t> record) {
      window.PostDeviceChange(event, std::move(record));
    });
    window.eventSource = [&backend] { backend.Poll(); };
  }
  void Start(int modeButton) {
    dlg.OnInitDialog();
    window.PostCommand(modeButton);
  }
  bool Select(const std::string& file) {
    window.fileAnswers.push_back(file);
    window.PostCommand(IDC_SELECT);
    return window.RunUntil([&] { return dlg.LastOutcome() != UpdateOutcome::None; }, 120000);
  }
  std::string Messages() const {
    std::string all;
    for (const auto& m : window.Messages()) all += m.text + "\n";
    return all;
  }

  TempDir dir;
  HeadlessWindow window;
  CVXDlg dlg;
};

}  // namespace stelvane::testing
