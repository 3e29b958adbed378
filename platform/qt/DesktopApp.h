#pragma once
// stelvane-link: the desktop program on Qt. It starts as every front end
// does (platform/factory/Composition.h) and runs the one controller in the
// skinned window until the window closes.
#include <functional>

namespace stelvane {
class CVXDlg;
}

namespace stelvane::qt {

class QtWindowSystem;

// Called once the controller has started in the window, before the event
// loop runs: a place to watch the window (the end-to-end test does).
using DesktopStarted = std::function<void(QtWindowSystem& window, const CVXDlg& dialog)>;

// The whole program; returns its exit code.
int RunDesktop(int argc, char** argv, const DesktopStarted& started = {});

}  // namespace stelvane::qt
