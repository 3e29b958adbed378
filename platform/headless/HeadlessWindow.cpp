#include "platform/headless/HeadlessWindow.h"

#include <algorithm>

#include "port/Controls.h"

namespace stelvane {

namespace {

// Due when `now` has reached `due`, with the tick counter's wrap allowed for.
bool Reached(std::uint32_t now, std::uint32_t due) { return static_cast<std::int32_t>(now - due) >= 0; }

}  // namespace

HeadlessWindow::HeadlessWindow(IClock& clock, std::string executablePath,
                               std::string applicationName)
    : clock_(clock),
      executablePath_(std::move(executablePath)),
      applicationName_(std::move(applicationName)) {}

std::uint32_t HeadlessWindow::TimerPeriod(std::uint32_t id) const {
  const auto it = timers_.find(id);
  return it == timers_.end() ? 0 : it->second.period;
}

void HeadlessWindow::PostCommand(int controlId) { events_.push_back(Command{controlId}); }
void HeadlessWindow::PostCancel() { events_.push_back(Cancel{}); }
void HeadlessWindow::PostDeviceChange(std::uint32_t event, std::vector<std::uint8_t> record) {
  events_.push_back(DeviceChange{event, std::move(record)});
}

void HeadlessWindow::Dispatch(const Event& e) {
  if (const auto* t = std::get_if<Task>(&e)) {
    if (!destroyed_) t->run();
    return;
  }
  if (dialog_ == nullptr) return;
  if (const auto* c = std::get_if<Command>(&e)) {
    ControlState& ctl = controls_[c->id];
    if (!ctl.enabled) return;
    if (c->id == IDC_PROGRAM_BOX || c->id == IDC_ESC) ctl.checked = true;
    if (c->id == IDC_REPAIR_MODE) ctl.checked = !ctl.checked;
    dialog_->OnCommand(c->id);
  } else if (std::holds_alternative<Cancel>(e)) {
    dialog_->OnCancel();
  } else if (const auto* d = std::get_if<DeviceChange>(&e)) {
    dialog_->OnDeviceChange(d->event, d->record);
  }
}

std::optional<std::uint32_t> HeadlessWindow::DueTimer() {
  const std::uint32_t now = clock_.TickCount();
  for (auto& [id, t] : timers_) {
    if (Reached(now, t.due)) {
      t.due = now + t.period;
      return id;
    }
  }
  return std::nullopt;
}

bool HeadlessWindow::DispatchOne() {
  if (hotPlug_ != nullptr) hotPlug_->Poll();
  if (eventSource) eventSource();
  if (!events_.empty()) {
    Event e = std::move(events_.front());
    events_.pop_front();
    Dispatch(e);
    return true;
  }
  // Like a real message queue, a timer tick is generated only when nothing
  // else is pending.
  if (const auto id = DueTimer()) {
    if (dialog_ != nullptr) dialog_->OnTimer(*id);
    return true;
  }
  return false;
}

bool HeadlessWindow::RunUntil(const std::function<bool()>& done, std::uint32_t timeoutMs) {
  const std::uint32_t start = clock_.TickCount();
  while (true) {
    if (done()) return true;
    if (destroyed_) return false;
    const std::uint32_t now = clock_.TickCount();
    if (now - start >= timeoutMs) return false;
    if (DispatchOne()) continue;
    // Idle: let time run to the next due tick (or the deadline).
    std::uint32_t wait = timeoutMs - (now - start);
    for (const auto& [id, t] : timers_) {
      const std::uint32_t untilDue = Reached(now, t.due) ? 0 : t.due - now;
      wait = std::min(wait, untilDue);
    }
    clock_.Sleep(std::max<std::uint32_t>(wait, 1));
  }
}

int HeadlessWindow::RunModal(IDialogEvents& dialog) {
  dialog_ = &dialog;
  dialog.OnInitDialog();
  while (!destroyed_) {
    if (!DispatchOne()) clock_.Sleep(1);
  }
  return 0;
}

void HeadlessWindow::RunModalHook() {
  if (!whileModal) return;
  ++modalDepth_;
  whileModal();
  --modalDepth_;
}

MbResult HeadlessWindow::MessageBox(std::string_view text, std::string_view caption, MbIcon icon,
                                    MbButtons buttons) {
  MessageRecord r{std::string(text), std::string(caption), icon, buttons, MbResult::Ok};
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
  ++c.invalidations;
}

void HeadlessWindow::SetTimer(std::uint32_t timerId, std::uint32_t periodMs) {
  timers_[timerId] = Timer{periodMs, clock_.TickCount() + periodMs};
}

void HeadlessWindow::InvalidateControl(int id) {
  ++controls_[id].invalidations;
  if (onInvalidate) onInvalidate(id);
}

void HeadlessWindow::UpdateWindowNow() {
  ++windowUpdates_;
  if (onUpdateWindow) onUpdateWindow();
}

void HeadlessWindow::PumpOneMessage() {
  ++pumps_;
  DispatchOne();
}

NotifyHandle HeadlessWindow::RegisterDeviceNotification(const NotifyFilter& filter) {
  registrations_.push_back(filter);
  return static_cast<NotifyHandle>(registrations_.size());
}

void HeadlessWindow::ShowView(const CProcessCtrlEx& bar, std::function<std::string()> tooltip) {
  bar_ = &bar;
  tooltip_ = std::move(tooltip);
}

void HeadlessWindow::SetHotPlugSource(IHotPlugSource* source, unsigned /*periodMs*/) {
  if (hotPlug_ != nullptr) hotPlug_->SetNotifySink({});
  hotPlug_ = source;
  if (source == nullptr) return;
  // Queued like every other event, so that the controller sees the change
  // only when the loop comes round, as a window would deliver it.
  source->SetNotifySink([this](std::uint32_t event, std::vector<std::uint8_t> record) {
    PostDeviceChange(event, std::move(record));
  });
}

void HeadlessWindow::AfterStart(std::function<void()> task) { events_.push_back(Task{std::move(task)}); }

void HeadlessWindow::ReportError(std::string_view text) {
  errors_.emplace_back(text);
  if (onError) onError(text);
}

}  // namespace stelvane
