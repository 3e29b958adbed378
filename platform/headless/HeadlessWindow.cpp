/*
 * Plays the part of a window system in memory. Posted clicks, cancels, device changes and tasks
 * wait in one queue, from which DispatchOne takes one event or timer tick at a time and hands it
 * on, mostly to the attached dialog. RunModal and RunUntil repeat that step and differ in when
 * they stop and how they idle. Calls coming back from the dialog update control states, counters
 * and records, and optional hooks let the owner react while they happen.
 */
#include "platform/headless/HeadlessWindow.h"

#include <algorithm>

#include "port/Controls.h"

namespace stelvane {

HeadlessWindow::HeadlessWindow(IClock& clock, std::string executablePath,
                               std::string applicationName)
    : clock_(clock),
      executablePath_(std::move(executablePath)),
      applicationName_(std::move(applicationName)),
      queue_(clock) {}

void HeadlessWindow::PostCommand(int controlId) { queue_.Post(posted::Command{controlId}); }
void HeadlessWindow::PostCancel() { queue_.Post(posted::Cancel{}); }
void HeadlessWindow::PostDeviceChange(std::uint32_t event, std::vector<std::uint8_t> record) {
  queue_.Post(posted::DeviceChange{event, std::move(record)});
}

void HeadlessWindow::Dispatch(const Event& e) {
  // Tasks need no dialog, so they are handled ahead of the null check; one that comes up after the
  // window is destroyed is dropped.
  if (const auto* t = std::get_if<posted::Task>(&e)) {
    if (!destroyed_) t->run();
    return;
  }
  // An event taken from the queue before a dialog is attached is used up and lost.
  if (dialog_ == nullptr) return;
  if (const auto* c = std::get_if<posted::Command>(&e)) {
    // Looking up an id for the first time creates its state, enabled and unchecked, so a click on
    // a control never touched before goes through.
    ControlState& ctl = controls_[c->id];
    if (!ctl.enabled) return;
    // The check state changes before OnCommand, so that a handler asking IsChecked sees the result
    // of the click.
    if (c->id == IDC_PROGRAM_BOX || c->id == IDC_ESC) ctl.checked = true;
    if (c->id == IDC_REPAIR_MODE) ctl.checked = !ctl.checked;
    dialog_->OnCommand(c->id);
  } else if (std::holds_alternative<posted::Cancel>(e)) {
    dialog_->OnCancel();
  } else if (const auto* d = std::get_if<posted::DeviceChange>(&e)) {
    dialog_->OnDeviceChange(d->event, d->record);
  }
}

bool HeadlessWindow::DispatchOne() {
  // Both sources are asked before the queue, so that a change they post can be dispatched in this
  // same call.
  if (hotPlug_ != nullptr) hotPlug_->Poll();
  if (eventSource) eventSource();
  const auto next = queue_.Next();
  if (!next) return false;
  if (const auto* e = std::get_if<Event>(&*next)) {
    // Without a dialog a due tick is still consumed and counts as work done.
    Dispatch(*e);
  } else if (dialog_ != nullptr) {
    dialog_->OnTimer(std::get<EventQueue<Event>::TimerTick>(*next).id);
  }
  return true;
}

bool HeadlessWindow::RunUntil(const std::function<bool()>& done, std::uint32_t timeoutMs) {
  const std::uint32_t start = clock_.TickCount();
  while (true) {
    // Tested before destroyed_, so a condition met by the very event that closed the window still
    // returns true.
    if (done()) return true;
    if (destroyed_) return false;
    const std::uint32_t now = clock_.TickCount();
    // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is 0x20,
    // or 32 ms. A timeout of 0 returns here without dispatching anything.
    if (now - start >= timeoutMs) return false;
    if (DispatchOne()) continue;
    // Idle: let time run to the next due tick (or the deadline).
    const std::uint32_t wait = queue_.Timers().UntilDue(now, timeoutMs - (now - start));
    // Sleeping at least 1 ms keeps the loop from spinning without the clock moving on.
    clock_.Sleep(std::max<std::uint32_t>(wait, 1));
  }
}

int HeadlessWindow::RunModal(IDialogEvents& dialog) {
  dialog_ = &dialog;
  // Runs before the loop, so a dialog that destroys the window during its start never enters it.
  dialog.OnInitDialog();
  while (!destroyed_) {
    if (!DispatchOne()) clock_.Sleep(1);
  }
  return 0;
}

// The depth counts nesting: a hook that dispatches an event which opens another box sees it reach
// 2. Without a hook it stays 0.
void HeadlessWindow::RunModalHook() {
  if (!whileModal) return;
  ++modalDepth_;
  whileModal();
  --modalDepth_;
}

MbResult HeadlessWindow::MessageBox(std::string_view text, std::string_view caption, MbIcon icon,
                                    MbButtons buttons) {
  MessageRecord r{std::string(text), std::string(caption), icon, buttons, MbResult::Ok};
  // Only Yes/No boxes use up a scripted answer; others return Ok and leave the script as it is.
  if (buttons == MbButtons::YesNo) {
    if (answerQuestion) {
      r.answer = answerQuestion(r);
    } else if (!questionAnswers.empty()) {
      r.answer = questionAnswers.front();
      questionAnswers.pop_front();
    } else {
      r.answer = defaultAnswer;
    }
  }
  // Recorded with its answer before the hooks run, so that they already find this box in
  // Messages().
  messages_.push_back(r);
  if (onMessageBox) onMessageBox(r);
  RunModalHook();
  return r.answer;
}

std::optional<std::string> HeadlessWindow::OpenFileDialog(std::string_view defaultExt,
                                                          std::string_view filter) {
  FileDialogRecord r{std::string(defaultExt), std::string(filter), std::nullopt};
  if (!fileAnswers.empty()) {
    r.answer = fileAnswers.front();
    fileAnswers.pop_front();
  }
  fileDialogs_.push_back(r);
  RunModalHook();
  return r.answer;
}

void HeadlessWindow::MoveControl(int id, int x, int y, int width, int height) {
  ControlState& c = controls_[id];
  c.x = x;
  c.y = y;
  c.width = width;
  c.height = height;
  // A move counts as an invalidation but does not call onInvalidate.
  ++c.invalidations;
}

void HeadlessWindow::SetTimer(std::uint32_t timerId, std::uint32_t periodMs) {
  queue_.Timers().Set(timerId, periodMs);
}

void HeadlessWindow::InvalidateControl(int id) {
  ++controls_[id].invalidations;
  if (onInvalidate) onInvalidate(id);
}

void HeadlessWindow::UpdateWindowNow() {
  ++windowUpdates_;
  if (onUpdateWindow) onUpdateWindow();
}

// Usually called from inside a dialog handler, so the event dispatched here can re-enter the
// dialog before that handler has returned.
void HeadlessWindow::PumpOneMessage() {
  ++pumps_;
  DispatchOne();
}

NotifyHandle HeadlessWindow::RegisterDeviceNotification(const NotifyFilter& filter) {
  registrations_.push_back(filter);
  // The handle is the count after adding, so the first is 1 and none is 0.
  return static_cast<NotifyHandle>(registrations_.size());
}

void HeadlessWindow::ShowView(const CProcessCtrlEx& bar, std::function<std::string()> tooltip) {
  bar_ = &bar;
  tooltip_ = std::move(tooltip);
}

void HeadlessWindow::SetHotPlugSource(IHotPlugSource* source, unsigned /*periodMs*/) {
  // The old source's sink holds this window's pointer, so it is cleared before the source is let
  // go; passing null does only that.
  if (hotPlug_ != nullptr) hotPlug_->SetNotifySink({});
  hotPlug_ = source;
  if (source == nullptr) return;
  // Queued like every other event, so that the controller sees the change
  // only when the loop comes round, as a window would deliver it.
  source->SetNotifySink([this](std::uint32_t event, std::vector<std::uint8_t> record) {
    PostDeviceChange(event, std::move(record));
  });
}

// The task waits for a later DispatchOne and never runs inside this call.
void HeadlessWindow::AfterStart(std::function<void()> task) { queue_.Post(posted::Task{std::move(task)}); }

void HeadlessWindow::ReportError(std::string_view text) {
  errors_.emplace_back(text);
  if (onError) onError(text);
}

}  // namespace stelvane
