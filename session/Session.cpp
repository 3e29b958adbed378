#include "session/Session.h"

#include <cmath>
#include <cstdio>
#include <iostream>
#include <string>
#include <unistd.h>

#include "port/Controls.h"
#include "file/SelfPath.h"
#include "session/EscWatch.h"
#include "session/Interrupt.h"

namespace stelvane::session {

namespace {

const char* AnswerName(MbResult r) { return r == MbResult::Yes ? "Yes" : "No"; }

}  // namespace

std::string Seconds(double s) {
  char text[32];
  std::snprintf(text, sizeof text, "%g s", s);
  return text;
}

void RequireBridge(Composition& composition) {
  if (composition.Problem() == BridgeProblem::BadRequest) {
    composition.LogEnding("usage error (exit 2)");
    throw UsageError(composition.ProblemText());
  }
  if (composition.Problem() != BridgeProblem::None) {
    composition.LogEnding("no bridge (exit 1)");
    throw Failure(composition.ProblemText());
  }
}

std::string SeveralBoxesText(const std::vector<BoxEntry>& boxes) {
  std::string text = std::to_string(boxes.size()) +
                     " program boxes are attached; choose one with --device PATH or --device SERIAL:";
  for (const BoxEntry& box : boxes) {
    text += "\n  --device " + box.path + (box.serial.empty() ? "" : "   (serial " + box.serial + ")");
  }
  return text;
}

namespace {

// Asks on the terminal; anything but an answer starting with y or Y is No.
MbResult AskUser(Output& console) {
  console.Err() << "answer [y/N]: " << std::flush;
  std::string line;
  if (!std::getline(std::cin, line)) {
    console.Err() << '\n';
    return MbResult::No;
  }
  return !line.empty() && (line[0] == 'y' || line[0] == 'Y') ? MbResult::Yes : MbResult::No;
}

}  // namespace

Session::Session(const Options& options, Output& console) : options_(options), console_(console) {
  // Only a command that talks to a device has something to protect from a
  // Ctrl-C; the others keep the default, which ends them at once.
  InstallInterruptHandlers();
  BridgeRequest request;
  request.simulate = options.simulateText;
  request.trace = options.trace;
  request.device = options.device;
  composition_ = std::make_unique<Composition>(request, clock_, console.Log(), kAppName);
  RequireBridge(*composition_);
  if (options.device.empty() && options.command != Command::Devices) {
    // Taking whichever box opens first would be a guess with two on the desk.
    // Counted first: a real bridge opens each box to read its serial number.
    IUsbBridge& bridge = composition_->Connection().Bridge();
    if (CountBoxes(bridge) > 1) {
      composition_->LogEnding("usage error (exit 2)");
      throw UsageError(SeveralBoxesText(ListBoxes(bridge)));
    }
  }
  if (const std::string note = composition_->StartupNote(); !note.empty()) console.Note(note);
  Wire();
}

Session::Session(const Options& options, Output& console, BridgeConnection& shared,
                 IHotPlugSource& hotPlug, const std::string& device)
    : options_(options), console_(console) {
  composition_ = std::make_unique<Composition>(shared, hotPlug, device, clock_, console.Log(), kAppName);
  Wire();
}

void Session::Wire() {
  Output& console = console_;
  const Options& options = options_;
  counting_ = std::make_unique<CountingBridge>(composition_->Bridge());
  // The controller keeps "Firmware.cfg" beside the executable, so it needs
  // the executable's real path, not a link to it.
  window_ = std::make_unique<HeadlessWindow>(clock_, SelfExecutablePath(), kAppName);
  // Hot-plug reaches the controller as the window's device notifications
  // would: queued, then handled by the event loop.
  dlg_ = &composition_->Build(*window_, counting_.get());
  silentSince_ = clock_.TickCount();
  clock_.watch = [this](std::uint32_t now) { Watch(now); };

  HeadlessWindow& w = *window_;
  w.onMessageBox = [&console](const HeadlessWindow::MessageRecord& m) {
    if (m.buttons == MbButtons::Ok) console.Message(m.caption, m.text);
  };
  w.answerQuestion = [&console, &options](const HeadlessWindow::MessageRecord& m) {
    console.Message(m.caption, m.text);
    MbResult answer = MbResult::No;
    if (options.answer != Answer::Ask) {
      answer = options.answer == Answer::Yes ? MbResult::Yes : MbResult::No;
    } else if (isatty(STDIN_FILENO) && isatty(STDERR_FILENO)) {
      return AskUser(console);  // the user's own typing shows the answer
    }
    console.Err() << "answer: " << AnswerName(answer) << '\n' << std::flush;
    return answer;
  };
  // As on a screen, an invalidated bar is drawn at the next repaint: at once
  // when the controller asks for one, else when the event loop comes round.
  // Its position and text are set one after the other, so drawing at the
  // invalidation would show a new position with the old text.
  w.onInvalidate = [this](int id) {
    if (id == IDC_PROGRESS) barDirty_ = true;
  };
  w.onUpdateWindow = [this] { DrawBar(); };
}

void Session::DrawBar() {
  if (!barDirty_) return;
  barDirty_ = false;
  console_.Progress(dlg_->Progress().Percent(), dlg_->Progress().Text());
}

EscAbsence& Session::Absence() { return events_->Absence(); }

Session::~Session() {
  if (!finished_) Finish(Status::Failed);
}

void Session::Start() {
  events_ = std::make_unique<PollTickWatch>(*dlg_, *counting_, clock_);
  window_->Attach(*events_);
  dlg_->OnInitDialog();
}

std::uint32_t Session::TimeoutMs() const {
  return static_cast<std::uint32_t>(std::lround(options_.timeoutSeconds * 1000.0));
}

bool Session::WaitFor(const std::function<bool()>& done, bool unlimited) {
  // Without a limit the wait still ends at a closed window or an
  // interruption; the day-long slices only keep the tick count from wrapping.
  constexpr std::uint32_t kDayMs = 86'400'000;
  while (true) {
    const bool ended = window_->RunUntil(
        [&] {
          DrawBar();
          return done();
        },
        unlimited ? kDayMs : TimeoutMs());
    if (ended || !unlimited || window_->Destroyed()) return ended;
  }
}

namespace {

constexpr std::uint32_t kFirstNoteMs = 2000;
constexpr std::uint32_t kNextNoteMs = 5000;

}  // namespace

void Session::Watch(std::uint32_t now) {
  const int interrupts = InterruptsReceived();
  if (interrupts > interruptsSeen_ && !stopping_) {
    interruptsSeen_ = interrupts;
    const bool updating = dlg_ && dlg_->Updating();
    if (!updating || endingAsked_ || interrupts >= 2) {
      // From here on the program ends: nothing may throw again while the
      // dumps are written and the state is told.
      stopping_ = true;
      throw Interrupted{};
    }
    endingAsked_ = true;
    const bool esc = dlg_->Mode() == MODE_ESC;
    console_.Error(std::string("interrupted while the ") + (esc ? "ESC" : "program box") +
                   " is being written. The update goes on to its ending, so that the " +
                   (esc ? "ESC" : "box") +
                   " is not left half written; press Ctrl-C again to stop at once.");
    // As closing the window would: the controller ends the update first.
    window_->PostCancel();
  }

  if (!console_.OnTerminal() || console_.Quiet() || stopping_) return;
  if (console_.Writes() != consoleWrites_) {
    consoleWrites_ = console_.Writes();
    silentSince_ = now;
    nextNoteAfterMs_ = kFirstNoteMs;
    return;
  }
  if (now - silentSince_ < nextNoteAfterMs_) return;
  const std::string what = WaitingFor();
  if (what.empty()) return;
  console_.Note("still waiting for " + what + " (" + std::to_string((now - silentSince_) / 1000) +
                " s)...");
  // The note itself does not end the silence it reports.
  consoleWrites_ = console_.Writes();
  nextNoteAfterMs_ += kNextNoteMs;
}

std::string Session::WaitingFor() const {
  if (!dlg_) return {};
  const bool esc = dlg_->Mode() == MODE_ESC;
  if (dlg_->Updating()) {
    if (!esc) return "the program box's bootloader to answer";
    // The bar stays at 0 until the first record: the ESC is still being
    // asked into its bootloader.
    return dlg_->Progress().Percent() == 0 ? "the ESC to answer the bootloader request"
                                           : "the ESC to acknowledge a record";
  }
  // The poll marks the bootloader found before it asks the box's version.
  if (!esc && dlg_->Target() == TARGET_BOX_BOOTLOADER && !waitingFor_.empty()) {
    return "the program box to answer its version query";
  }
  return waitingFor_;
}

void Session::ChooseMode(bool esc, bool repair) {
  // The check box first: the poll that follows the radio button must already
  // see it.
  if (repair) window_->PostCommand(IDC_REPAIR_MODE);
  window_->PostCommand(esc ? IDC_ESC : IDC_PROGRAM_BOX);
  // A command line has nothing to show before the first poll, so it polls as
  // soon as the mode is set instead of at the timer's first tick a second
  // later; each poll restarts the timer, so the ticks follow every second.
  while (window_->DispatchOne()) {
  }
  dlg_->OnTimer(kPollTimerId);
}

Status Session::Finish(Status status) {
  finished_ = true;
  DrawBar();
  console_.EndProgress();
  std::string error;
  if (!composition_->Finish(error)) {
    console_.Error(error);
    status = Status::Failed;
  }
  composition_->LogEnding(status == Status::Ok ? "success (exit 0)" : "failure (exit 1)");
  return status;
}

}  // namespace stelvane::session
