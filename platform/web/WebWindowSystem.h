#pragma once
// The browser host of the window-system port. The page draws the window,
// built at start from the one control table (its elements carry the same
// names as the desktop window's controls); this host keeps the controller on
// the program's one C++ stack. Page events (clicks, the close request, the
// About item) and the bridge's device notifications are only queued here; the
// host's own loop, and PumpOneMessage inside a long operation, take them one
// at a time. Message boxes, the question and the file dialog are the page's
// modal dialogs, awaited through Asyncify; every wait sleeps in the browser.
// It is also the page's front end for the program's composition.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "port/Clock.h"
#include "port/FrontEnd.h"
#include "port/WindowSystem.h"
#include "port/HotPlug.h"
#include "ui/EventQueue.h"
#include "ui/BarPaint.h"
#include "ui/ProcessCtrlEx.h"

namespace stelvane::web {

// Where the page's uploads and the program's own files live in the browser's
// in-memory file system.
inline constexpr char kExecutablePath[] = "/stelvane/stelvane-link";
inline constexpr char kUploadFolder[] = "/upload";

class WebWindowSystem final : public IWindowSystem, public IFrontEnd {
 public:
  explicit WebWindowSystem(IClock& clock);
  ~WebWindowSystem() override;
  WebWindowSystem(const WebWindowSystem&) = delete;
  WebWindowSystem& operator=(const WebWindowSystem&) = delete;

  void Attach(IDialogEvents& dialog) { dialog_ = &dialog; }
  // Called after every handled event, after the tooltip: the page's own
  // files kept in the browser.
  void SetAfterEvent(std::function<void()> afterEvent) { afterEvent_ = std::move(afterEvent); }

  // ---- IFrontEnd ----
  IWindowSystem& WindowSystem() override { return *this; }
  // The bar is painted with the desktop's pixels; the tooltip goes on the
  // version text.
  void ShowView(const CProcessCtrlEx& bar, std::function<std::string()> tooltip) override;
  void SetHotPlugSource(IHotPlugSource* source, unsigned periodMs) override;
  void AfterStart(std::function<void()> task) override;
  bool Destroyed() const override { return destroyed_; }
  // Beside the window, and as a message box.
  void ReportError(std::string_view text) override;

  // ---- page events: queued, never handled on the caller's stack ----
  void PostCommand(int controlId);
  void PostCancel();
  void PostLButtonDown(int x, int y);
  void PostAbout();

  // ---- IWindowSystem ----
  int RunModal(IDialogEvents& dialog) override;
  MbResult MessageBox(std::string_view text, std::string_view caption, MbIcon icon,
                      MbButtons buttons) override;
  std::optional<std::string> OpenFileDialog(std::string_view defaultExt,
                                            std::string_view filter) override;
  void ShowControl(int id, bool show) override;
  void EnableControl(int id, bool enable) override;
  void MoveControl(int id, int x, int y, int width, int height) override;
  void SetControlText(int id, std::string_view text) override;
  bool IsChecked(int id) override;
  void SetCheck(int id, bool checked) override;
  void SetTimer(std::uint32_t timerId, std::uint32_t periodMs) override;
  void KillTimer(std::uint32_t timerId) override;
  void InvalidateControl(int id) override;
  void UpdateWindowNow() override;
  void PumpOneMessage() override;
  void Minimize() override;
  void Destroy() override;
  void StartWindowDrag(int x, int y) override;
  void ShowAbout() override;
  std::string ExecutablePath() override { return kExecutablePath; }
  std::string ApplicationName() override { return "stelvane-link"; }
  NotifyHandle RegisterDeviceNotification(const NotifyFilter& filter) override;

 private:
  using Event = std::variant<posted::Command, posted::Cancel, posted::LButtonDown, posted::About, posted::Task,
                             posted::DeviceChange>;

  void Post(Event e);
  // Handles one queued event, else one due timer tick. False when there was
  // nothing to do.
  bool DispatchOne();
  void Dispatch(const Event& e);
  void PollHotPlug();
  // Milliseconds until the next timer tick or notification poll is due.
  std::uint32_t IdleTime();
  void PaintBar();
  void AfterEvent();

  IClock& clock_;
  IDialogEvents* dialog_ = nullptr;
  const CProcessCtrlEx* bar_ = nullptr;
  std::function<std::string()> tooltip_;
  IHotPlugSource* hotPlug_ = nullptr;
  std::uint32_t hotPlugPeriod_ = 0;
  std::function<void()> afterEvent_;
  EventQueue<Event> queue_;
  std::map<int, std::pair<int, int>> sizes_;
  std::uint32_t nextHotPlugPoll_ = 0;
  bool polling_ = false;
  bool registered_ = false;
  bool destroyed_ = false;
  // What the bar last showed, so that an unchanged bar is not painted again.
  int paintedPercent_ = -1;
  std::string paintedText_;
  int paintedWidth_ = 0;
  std::optional<BarImage> barFrame_;
  std::vector<std::uint32_t> barPixels_;
};

}  // namespace stelvane::web
