#include "platform/factory/Composition.h"

#include "ui/Copyright.h"
#include "ui/IdentityText.h"
#include "ui/MainWindow.h"

#ifndef STELVANE_VERSION
#define STELVANE_VERSION "unknown"
#endif

namespace stelvane {

Composition::Composition(const BridgeRequest& request, IClock& clock, IEventLog* log,
                         std::string_view program)
    : clock_(clock), log_(log) {
  LogEvent(log_, "program: " + std::string(program) + " " STELVANE_VERSION);
  BridgeResult opened = OpenBridge(request, clock);
  ownConnection_ = std::move(opened.connection);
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

Composition::Composition(BridgeConnection& shared, IHotPlugSource& hotPlug, std::string device,
                         IClock& clock, IEventLog* log, std::string_view program)
    : clock_(clock), connection_(&shared), sharedHotPlug_(&hotPlug), log_(log) {
  LogEvent(log_, "program: " + std::string(program) + " " STELVANE_VERSION);
  LogEvent(log_, "box chosen: " + device);
  selecting_ = std::make_unique<SelectingBridge>(shared.Bridge(), std::move(device));
}

void Composition::LogEnding(std::string_view how) { LogEvent(log_, "session ended: " + std::string(how)); }

Composition::~Composition() = default;

CVXDlg& Composition::Build(IFrontEnd& frontEnd, IUsbBridge* through) {
  frontEnd_ = &frontEnd;
  if (log_ != nullptr) logged_ = std::make_unique<LoggingWindow>(frontEnd.WindowSystem(), *log_);
  dialog_ = std::make_unique<CVXDlg>(Window(), through ? *through : *selecting_, clock_);
  dialog_->SetLog(log_);
  const CVXDlg& dlg = *dialog_;
  frontEnd.ShowView(dlg.Progress(), [&dlg, &selecting = *selecting_] {
    std::string text = IdentityTooltip(dlg.BootInfo(), dlg.UsbConnected(), dlg.BoxImageInfo());
    // With several boxes on the desk, which one this window talks to.
    if (dlg.UsbConnected() != 0) {
      if (const auto box = selecting.OpenedBox()) {
        if (!text.empty()) text += '\n';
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
  if (frontEnd_ != nullptr) frontEnd_->SetHotPlugSource(nullptr, 0);
  // A shared bridge ends with its owner.
  return !ownConnection_ || ownConnection_->Finish(error);
}

// ---- the desktop programs ----

DesktopArgs ParseDesktopArgs(const std::vector<std::string>& args) {
  DesktopArgs o;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      o.help = true;
    } else if (a == "--version") {
      o.version = true;
    } else if (a == "--simulate") {
      o.simulate = std::string();
    } else if (a.rfind("--simulate=", 0) == 0) {
      o.simulate = a.substr(11);
    } else if (a == "--device" || a.rfind("--device=", 0) == 0) {
      if (a == "--device") {
        if (++i == args.size()) {
          o.error = "--device needs the box's path or serial number (see --help)";
          return o;
        }
        o.device = args[i];
      } else {
        o.device = a.substr(9);
      }
      if (o.device.empty() || o.device == kEveryBox) {
        // A window shows one box.
        o.error = "--device needs one box's path or serial number, not '" + o.device + "' (see --help)";
        return o;
      }
    } else {
      o.error = "unknown argument '" + a + "' (see --help)";
      return o;
    }
  }
  return o;
}

std::string DesktopHelpText(std::string_view program) {
  return "Usage: " + std::string(program) + " [--simulate[=PRESET[,KEY=VALUE...]]] [--device SELECTOR]\n" +
         "\n"
         "Opens the " + std::string(kWindowTitle.substr(0, kWindowTitle.rfind(' '))) +
         " window, which updates the firmware of the\n"
         "ESC and of the USB program box.\n"
         "\n"
         "  --simulate[=...]  run on the built-in simulator instead of a real box;\n"
         "                    the preset (esc, no-esc, old-box, flaky) and keys\n"
         "                    are those of the command line's --simulate\n"
         "  --device SELECTOR the box to use, by its path (as `stelvane devices`\n"
         "                    shows it, e.g. 1-1.2) or its serial number; without\n"
         "                    it, the first box that opens\n"
         "  --help            show this help and exit\n"
         "  --version         show the version and exit\n";
}

std::string DesktopVersionText(std::string_view program) {
  return std::string(program) + " " + STELVANE_VERSION + "\n" + std::string(kCopyrightNotice) + "\n";
}

std::optional<EarlyAnswer> AnswerBeforeWindow(const DesktopArgs& args, std::string_view program) {
  if (!args.error.empty()) {
    return EarlyAnswer{kDesktopUsageExit, std::string(program) + ": " + args.error + "\n", true};
  }
  if (args.help) return EarlyAnswer{0, DesktopHelpText(program), false};
  if (args.version) return EarlyAnswer{0, DesktopVersionText(program), false};
  return std::nullopt;
}

std::optional<EarlyAnswer> AnswerBeforeWindow(const Composition& composition, std::string_view program) {
  if (composition.Problem() != BridgeProblem::BadRequest) return std::nullopt;
  return EarlyAnswer{kDesktopUsageExit, std::string(program) + ": " + composition.ProblemText() + "\n", true};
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
  frontEnd.AfterStart([&composition, &frontEnd] {
    if (frontEnd.Destroyed()) return;
    if (const std::string note = composition.AccessNote(); !note.empty()) {
      composition.Window().MessageBox(note, kNamedCaption, MbIcon::Exclamation, MbButtons::Ok);
    }
  });
  if (started) frontEnd.AfterStart([&dialog, &started] { started(dialog); });
  frontEnd.WindowSystem().RunModal(dialog);

  std::string error;
  if (!composition.Finish(error)) {
    frontEnd.ReportError(error);
    composition.LogEnding("window closed; " + error + " (exit 1)");
    return 1;
  }
  composition.LogEnding("window closed (exit 0)");
  return 0;
}

}  // namespace stelvane
