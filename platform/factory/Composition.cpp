/*
 * Joins a USB bridge, the dialog and a front end into one running session. A constructor settles
 * the connection and wraps it so that one box is selected, Build puts the dialog on the front
 * end's window and connects view and hot-plug, and Finish detaches hot-plug and ends a bridge that
 * is owned here. RunWindowProgram takes these steps in order and turns the outcome into an exit
 * code. Build dereferences the connection, so Problem() has to be checked first.
 */
#include "platform/factory/Composition.h"

#include "ui/IdentityText.h"
#include "ui/MainWindow.h"

#ifndef STELVANE_VERSION
// Must expand to a string literal, because the constructors join it to " " by literal
// concatenation.
#define STELVANE_VERSION "unknown"
#endif

namespace stelvane {

Composition::Composition(const BridgeRequest& request, IClock& clock, IEventLog* log,
                         std::string_view program)
    : clock_(clock), log_(log) {
  LogEvent(log_, "program: " + std::string(program) + " " STELVANE_VERSION);
  BridgeResult opened = OpenBridge(request, clock);
  ownConnection_ = std::move(opened.connection);
  // The rest of the class goes through this raw pointer, whether the connection is owned or
  // shared; it is null when opening failed, and selecting_ then stays null too.
  connection_ = ownConnection_.get();
  problem_ = opened.problem;
  problemText_ = std::move(opened.message);
  if (connection_) {
    LogEvent(log_, std::string("bridge: ") + (connection_->Simulated() ? "simulated, " : "real, ") +
                       connection_->Description());
    selecting_ = std::make_unique<SelectingBridge>(connection_->Bridge(), request.device);
    if (!request.device.empty()) LogEvent(log_, "box chosen: " + request.device);
  } else {
    LogEvent(log_, "bridge: none: " + problemText_);
  }
}

// ownConnection_ stays null here, which is how Finish knows that the bridge is not its own to end.
Composition::Composition(BridgeConnection& shared, IHotPlugSource& hotPlug, std::string device,
                         IClock& clock, IEventLog* log, std::string_view program)
    : clock_(clock), connection_(&shared), sharedHotPlug_(&hotPlug), log_(log) {
  LogEvent(log_, "program: " + std::string(program) + " " STELVANE_VERSION);
  LogEvent(log_, "box chosen: " + device);
  selecting_ = std::make_unique<SelectingBridge>(shared.Bridge(), std::move(device));
}

void Composition::LogEnding(std::string_view how) { LogEvent(log_, "session ended: " + std::string(how)); }

// Members are destroyed in reverse order of declaration: the dialog goes first, then the logging
// window and selecting bridge it may refer to, and the owned connection after them.
Composition::~Composition() = default;

CVXDlg& Composition::Build(IFrontEnd& frontEnd, IUsbBridge* through) {
  frontEnd_ = &frontEnd;
  // Has to come before the dialog is made, since Window() returns the logging window only once it
  // exists.
  if (log_ != nullptr) logged_ = std::make_unique<LoggingWindow>(frontEnd.WindowSystem(), *log_);
  dialog_ = std::make_unique<CVXDlg>(Window(), through ? *through : *selecting_, clock_);
  dialog_->SetLog(log_);
  const CVXDlg& dlg = *dialog_;
  // The callback keeps references to the dialog and the selecting bridge, so the view must not ask
  // for the text once this object is gone.
  frontEnd.ShowView(dlg.Progress(), [&dlg, &selecting = *selecting_] {
    std::string text = IdentityTooltip(dlg.BootInfo(), dlg.UsbConnected(), dlg.BoxImageInfo());
    // With several boxes on the desk, which one this window talks to.
    if (dlg.UsbConnected() != 0) {
      if (const auto box = selecting.OpenedBox()) {
        if (!text.empty()) text += '\n';
        // Path "1-2" with serial "A7" gives "Box: 1-2, serial A7"; without a serial the line ends
        // after the path.
        text += "Box: " + box->path + (box->serial.empty() ? "" : ", serial " + box->serial);
      }
    }
    return text;
  });
  // Every bridge reports its devices coming and going through its hot-plug
  // source, the simulator as much as a real one, unless the window system
  // already tells the window itself: then the source would say it twice.
  if (sharedHotPlug_ != nullptr) {
    frontEnd.SetHotPlugSource(sharedHotPlug_, kHotPlugPollMs);
  } else if (!(connection_->SystemNotifications() && frontEnd.ReceivesSystemNotifications())) {
    frontEnd.SetHotPlugSource(&connection_->HotPlug(), kHotPlugPollMs);
  }
  return *dialog_;
}

std::string Composition::StartupNote() const {
  if (!connection_ || !connection_->Simulated()) return {};
  return "Using " + connection_->Description() + ", not a real device.";
}

std::string Composition::AccessNote() {
  if (!connection_ || (dialog_ && dialog_->UsbConnected())) return {};
  return connection_->AccessProblem();
}

bool Composition::Finish(std::string& error) {
  // Detached before the bridge ends, so that the front end no longer polls its source; the null
  // check allows a call without Build.
  if (frontEnd_ != nullptr) frontEnd_->SetHotPlugSource(nullptr, 0);
  // A shared bridge ends with its owner.
  return !ownConnection_ || ownConnection_->Finish(error);
}

int RunWindowProgram(Composition& composition, IFrontEnd& frontEnd,
                     const std::function<void(CVXDlg&)>& started) {
  if (composition.Problem() != BridgeProblem::None) {
    // No bridge can work at all: say so and what to do, then end.
    frontEnd.ReportError(composition.ProblemText());
    composition.LogEnding("no bridge (exit 1)");
    return 1;
  }
  CVXDlg& dialog = composition.Build(frontEnd);
  // Queued before RunModal because that call blocks until the window closes. The note is worked
  // out inside the task, as it depends on whether the dialog has a connection by then.
  frontEnd.AfterStart([&composition, &frontEnd] {
    if (frontEnd.Destroyed()) return;
    if (const std::string note = composition.AccessNote(); !note.empty()) {
      composition.Window().MessageBox(note, kNamedCaption, MbIcon::Exclamation, MbButtons::Ok);
    }
  });
  if (started) frontEnd.AfterStart([&dialog, &started] { started(dialog); });
  frontEnd.WindowSystem().RunModal(dialog);

  std::string error;
  // A failed ending turns an ordinary close into exit code 1.
  if (!composition.Finish(error)) {
    frontEnd.ReportError(error);
    composition.LogEnding("window closed; " + error + " (exit 1)");
    return 1;
  }
  composition.LogEnding("window closed (exit 0)");
  return 0;
}

}  // namespace stelvane
