#pragma once
// How every front end starts the program: which bridge (the built-in
// simulator or the real one, traced when asked), the one controller on the
// front end's window, hot-plug, the view, the start-up notes, and the ending
// with its message. Front ends keep only their event loop and their drawing.
#include <memory>
#include <string>
#include <string_view>

#include "port/Clock.h"
#include "port/FrontEnd.h"
#include "log/LoggingWindow.h"
#include "log/SessionLog.h"
#include "app/VXDlg.h"
#include "link/SelectingBridge.h"
#include "platform/factory/BridgeFactory.h"

namespace stelvane {

// How often a window asks the bridge for device arrivals and removals.
inline constexpr unsigned kHotPlugPollMs = 25;

class Composition {
 public:
  // Opens the bridge the request asks for. Problem() says why there is none.
  // With a log, the session is logged from here on: `program` and the
  // version first, then the bridge, the controller's events, every message
  // box and file dialog, and the ending.
  Composition(const BridgeRequest& request, IClock& clock, IEventLog* log = nullptr,
              std::string_view program = {});
  // One box of several that share a bridge, each with its own controller on
  // its own thread: `shared` stays its owner's (Finish leaves it alone) and
  // `hotPlug` is this box's own feed of the shared bridge's notifications.
  Composition(BridgeConnection& shared, IHotPlugSource& hotPlug, std::string device, IClock& clock,
              IEventLog* log = nullptr, std::string_view program = {});
  ~Composition();
  Composition(const Composition&) = delete;
  Composition& operator=(const Composition&) = delete;

  BridgeProblem Problem() const { return problem_; }
  // Why there is no bridge, in plain words.
  const std::string& ProblemText() const { return problemText_; }
  BridgeConnection& Connection() { return *connection_; }
  // The bridge as the controller sees it: only the chosen box with --device.
  // Needs a bridge.
  SelectingBridge& Bridge() { return *selecting_; }

  // Builds the controller on the front end's window, over the bridge or over
  // `through` (a pass-through the front end put in front of Connection().Bridge()),
  // and connects the view and hot-plug. Needs a bridge.
  CVXDlg& Build(IFrontEnd& frontEnd, IUsbBridge* through = nullptr);
  CVXDlg& Dialog() { return *dialog_; }
  // The window-system port the controller was built on: the front end's,
  // behind the logging decorator when there is a log. Message boxes of the
  // program itself go through it too, so that the log shows them.
  IWindowSystem& Window() { return logged_ ? *logged_ : frontEnd_->WindowSystem(); }
  IEventLog* Log() const { return log_; }
  // The last line of a session: how it ended.
  void LogEnding(std::string_view how);

  // "Using the built-in simulator (esc), not a real device."; empty for a
  // real bridge.
  std::string StartupNote() const;
  // Once the controller has started: when no box could be opened but one is
  // attached that this user may not open, the remedy; otherwise empty (no
  // box at all is normal and says nothing).
  std::string AccessNote();

  // Stops hot-plug and runs the bridge's ending (the simulator's dumps).
  // Safe to call more than once.
  bool Finish(std::string& error);

 private:
  IClock& clock_;
  std::unique_ptr<BridgeConnection> ownConnection_;
  BridgeConnection* connection_ = nullptr;
  IHotPlugSource* sharedHotPlug_ = nullptr;
  std::unique_ptr<SelectingBridge> selecting_;
  BridgeProblem problem_ = BridgeProblem::None;
  std::string problemText_;
  IFrontEnd* frontEnd_ = nullptr;
  IEventLog* log_ = nullptr;
  std::unique_ptr<LoggingWindow> logged_;
  std::unique_ptr<CVXDlg> dialog_;
};

// Runs the controller in the front end's window until it closes; the exit
// code. `started` runs once the controller has started (a test's way in).
int RunWindowProgram(Composition& composition, IFrontEnd& frontEnd,
                     const std::function<void(CVXDlg&)>& started = {});

}  // namespace stelvane
