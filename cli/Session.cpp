#include "cli/Session.h"

#include <cmath>
#include <iostream>
#include <string>
#include <unistd.h>

#include "app/Controls.h"

namespace stelvane::cli {

namespace {

constexpr char kAppName[] = "stelvane";

const char* AnswerName(MbResult r) { return r == MbResult::Yes ? "Yes" : "No"; }

// Asks on the terminal; anything but an answer starting with y or Y is No.
MbResult AskUser(Console& console) {
  console.Err() << "answer [y/N]: " << std::flush;
  std::string line;
  if (!std::getline(std::cin, line)) {
    console.Err() << '\n';
    return MbResult::No;
  }
  return !line.empty() && (line[0] == 'y' || line[0] == 'Y') ? MbResult::Yes : MbResult::No;
}

}  // namespace

Session::Session(const Options& options, Console& console) : options_(options), console_(console) {
  BridgeRequest request;
  request.simulate = options.simulateText;
  request.trace = options.trace;
  BridgeResult opened = OpenBridge(request, clock_);
  if (opened.problem == BridgeProblem::BadRequest) throw UsageError(opened.message);
  if (!opened.connection) throw Failure(opened.message);
  bridge_ = std::move(opened.connection);
  if (bridge_->Simulated()) {
    console.Note("Using " + bridge_->Description() + ", not a real device.");
  }

  // The controller keeps "Firmware.cfg" beside the executable, so it needs
  // the executable's real path, not a link to it.
  window_ = std::make_unique<HeadlessWindow>(clock_, SelfExecutablePath(), kAppName);
  dlg_ = std::make_unique<CVXDlg>(*window_, bridge_->Bridge(), clock_);

  HeadlessWindow& w = *window_;
  // Hot-plug reaches the controller as the window's device notifications
  // would: queued, then handled by the event loop.
  bridge_->HotPlug().SetNotifySink([&w](std::uint32_t event, std::vector<std::uint8_t> record) {
    w.PostDeviceChange(event, std::move(record));
  });
  IHotPlugSource& hotPlug = bridge_->HotPlug();
  w.eventSource = [&hotPlug] { hotPlug.Poll(); };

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
  console_.Progress(dlg_->Progress().Percent(), dlg_->Progress().m_strText);
}

Session::~Session() {
  if (!finished_) Finish(Status::Failed);
}

void Session::Start() {
  window_->Attach(*dlg_);
  dlg_->OnInitDialog();
}

std::uint32_t Session::TimeoutMs() const {
  return static_cast<std::uint32_t>(std::lround(options_.timeoutSeconds * 1000.0));
}

bool Session::WaitFor(const std::function<bool()>& done) {
  return window_->RunUntil(
      [&] {
        DrawBar();
        return done();
      },
      TimeoutMs());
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
  if (!bridge_->Finish(error)) {
    console_.Error(error);
    return Status::Failed;
  }
  return status;
}

}  // namespace stelvane::cli
