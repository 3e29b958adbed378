#pragma once
// stelvane-link: the desktop program. It gets its bridge from the factory,
// runs the one controller in the skinned window, and ends when the window
// closes.
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace stelvane {
class CVXDlg;
}

namespace stelvane::qt {

class QtWindowSystem;

struct DesktopOptions {
  std::optional<std::string> simulate;  // the text after --simulate, if given
  bool help = false;
  bool version = false;
  std::string error;  // a usage error, said in plain words
};

DesktopOptions ParseDesktopOptions(const std::vector<std::string>& args);
std::string DesktopHelpText();
std::string DesktopVersionText();

// Shows what the window shows of the controller beyond its controls: the
// bar's model, and the identification texts as the version text's tooltip.
void ConnectView(QtWindowSystem& window, const CVXDlg& dialog);

// Called once the controller has started in the window, before the event
// loop runs: a place to watch the window (the end-to-end test does).
using DesktopStarted = std::function<void(QtWindowSystem& window, const CVXDlg& dialog)>;

// The whole program; returns its exit code.
int RunDesktop(int argc, char** argv, const DesktopStarted& started = {});

}  // namespace stelvane::qt
