#pragma once
// A window system without a screen: it keeps each control's state, records
// every message box, answers questions and file dialogs from a script, and runs
// the timer and posted events on the clock port. The command line drives the
// controller through it; the tests inspect it.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "port/Clock.h"
#include "port/FrontEnd.h"
#include "port/WindowSystem.h"
#include "ui/EventQueue.h"

namespace stelvane {

class HeadlessWindow : public IWindowSystem, public IFrontEnd {
 public:
  struct MessageRecord {
    std::string text;
    std::string caption;
    MbIcon icon = MbIcon::None;
    MbButtons buttons = MbButtons::Ok;
    MbResult answer = MbResult::Ok;
  };
  struct FileDialogRecord {
    std::string defaultExt;
    std::string filter;
    std::optional<std::string> answer;
  };
  struct ControlState {
    bool visible = true;
    bool enabled = true;
    bool checked = false;
    std::string text;
    int x = 0, y = 0, width = 0, height = 0;
    int invalidations = 0;
  };

  HeadlessWindow(IClock& clock, std::string executablePath, std::string applicationName);

  // ---- script ----
  // Answers of Yes/No questions in order; when used up, `defaultAnswer`.
  std::deque<MbResult> questionAnswers;
  MbResult defaultAnswer = MbResult::No;
  // When set, decides each question instead of the queue.
  std::function<MbResult(const MessageRecord&)> answerQuestion;
  // Answers of file dialogs in order; when used up, the dialog is cancelled.
  std::deque<std::optional<std::string>> fileAnswers;
  // Runs inside every message box and file dialog, where a real one would run
  // its own message loop (a test may dispatch events from here).
  std::function<void()> whileModal;
  // Called before each look at the event queue, where a platform would collect
  // events from its own sources (a simulated device's hot-plug, say).
  std::function<void()> eventSource;
  // Observers for a front end that shows what happens.
  std::function<void(const MessageRecord&)> onMessageBox;
  std::function<void(int controlId)> onInvalidate;
  std::function<void()> onUpdateWindow;
  // Failures of the program itself (see IFrontEnd::ReportError).
  std::function<void(std::string_view)> onError;

  // ---- events, as a user or the platform would cause them ----
  // A click; ignored like a real one when the control is disabled. Radio
  // buttons and check boxes change their own check state first.
  void PostCommand(int controlId);
  void PostCancel();
  void PostDeviceChange(std::uint32_t event, std::vector<std::uint8_t> record);
  // Attaches the dialog that receives the events (RunModal does it too).
  void Attach(IDialogEvents& dialog) { dialog_ = &dialog; }
  // Dispatches one posted event, or else one due timer tick. False when there
  // was nothing to do.
  bool DispatchOne();
  // Dispatches events and timer ticks, letting the clock run to the next due
  // tick when idle, until `done` is true, the window is destroyed, or
  // `timeoutMs` have passed. True when `done` became true.
  bool RunUntil(const std::function<bool()>& done, std::uint32_t timeoutMs);

  // ---- what happened ----
  const std::vector<MessageRecord>& Messages() const { return messages_; }
  const std::vector<FileDialogRecord>& FileDialogs() const { return fileDialogs_; }
  ControlState& Control(int id) { return controls_[id]; }
  bool TimerRunning(std::uint32_t id) const { return queue_.Timers().Running(id); }
  std::uint32_t TimerPeriod(std::uint32_t id) const { return queue_.Timers().Period(id); }
  int ModalDepth() const { return modalDepth_; }
  bool Destroyed() const override { return destroyed_; }
  bool Minimized() const { return minimized_; }
  int AboutShown() const { return aboutShown_; }
  int WindowUpdates() const { return windowUpdates_; }
  int Pumps() const { return pumps_; }
  const std::vector<std::pair<int, int>>& Drags() const { return drags_; }
  const std::vector<NotifyFilter>& Registrations() const { return registrations_; }
  // The version text's tooltip as the view would show it now; empty without one.
  std::string Tooltip() const { return tooltip_ ? tooltip_() : std::string(); }
  const CProcessCtrlEx* Bar() const { return bar_; }
  const std::vector<std::string>& Errors() const { return errors_; }

  // ---- IFrontEnd ----
  IWindowSystem& WindowSystem() override { return *this; }
  void ShowView(const CProcessCtrlEx& bar, std::function<std::string()> tooltip) override;
  // Without a screen there is nothing to wait for: the source is asked
  // before every look at the event queue, whatever the period.
  void SetHotPlugSource(IHotPlugSource* source, unsigned periodMs) override;
  void AfterStart(std::function<void()> task) override;
  void ReportError(std::string_view text) override;

  // ---- IWindowSystem ----
  int RunModal(IDialogEvents& dialog) override;
  MbResult MessageBox(std::string_view text, std::string_view caption, MbIcon icon,
                      MbButtons buttons) override;
  std::optional<std::string> OpenFileDialog(std::string_view defaultExt,
                                            std::string_view filter) override;
  void ShowControl(int id, bool show) override { controls_[id].visible = show; }
  void EnableControl(int id, bool enable) override { controls_[id].enabled = enable; }
  void MoveControl(int id, int x, int y, int width, int height) override;
  void SetControlText(int id, std::string_view text) override { controls_[id].text = std::string(text); }
  bool IsChecked(int id) override { return controls_[id].checked; }
  void SetCheck(int id, bool checked) override { controls_[id].checked = checked; }
  void SetTimer(std::uint32_t timerId, std::uint32_t periodMs) override;
  void KillTimer(std::uint32_t timerId) override { queue_.Timers().Kill(timerId); }
  void InvalidateControl(int id) override;
  void UpdateWindowNow() override;
  void PumpOneMessage() override;
  void Minimize() override { minimized_ = true; }
  void Destroy() override { destroyed_ = true; }
  void StartWindowDrag(int x, int y) override { drags_.emplace_back(x, y); }
  void ShowAbout() override { ++aboutShown_; }
  std::string ExecutablePath() override { return executablePath_; }
  std::string ApplicationName() override { return applicationName_; }
  NotifyHandle RegisterDeviceNotification(const NotifyFilter& filter) override;

 private:
  using Event = std::variant<posted::Command, posted::Cancel, posted::DeviceChange, posted::Task>;

  void Dispatch(const Event& e);
  void RunModalHook();

  IClock& clock_;
  std::string executablePath_;
  std::string applicationName_;
  IDialogEvents* dialog_ = nullptr;
  EventQueue<Event> queue_;
  std::map<int, ControlState> controls_;
  std::vector<MessageRecord> messages_;
  std::vector<FileDialogRecord> fileDialogs_;
  std::vector<std::pair<int, int>> drags_;
  std::vector<NotifyFilter> registrations_;
  const CProcessCtrlEx* bar_ = nullptr;
  std::function<std::string()> tooltip_;
  IHotPlugSource* hotPlug_ = nullptr;
  std::vector<std::string> errors_;
  int modalDepth_ = 0;
  bool destroyed_ = false;
  bool minimized_ = false;
  int aboutShown_ = 0;
  int windowUpdates_ = 0;
  int pumps_ = 0;
};

}  // namespace stelvane
