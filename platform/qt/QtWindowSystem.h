#pragma once
// The window-system port on Qt 6 Widgets: the skinned main window and its
// controls, message boxes, the open-file dialog, the timers and the device
// notifications, all on the GUI thread.
#include <QEventLoop>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "port/FrontEnd.h"
#include "port/WindowSystem.h"
#include "port/HotPlug.h"
#include "platform/qt/SkinnedWindow.h"
#include "ui/ProcessCtrlEx.h"

namespace stelvane::qt {

inline constexpr char kBackgroundPicture[] = ":/res/191.png";
// "Name|pattern|Name|pattern|" as the file dialog's name filters. Each shows
// its name as it stands; "*.*" matches every file, also those without a dot.
QStringList FileDialogFilters(std::string_view filter);

class QtWindowSystem final : public IWindowSystem, public IFrontEnd {
 public:
  explicit QtWindowSystem(const QString& backgroundPath = QString::fromUtf8(kBackgroundPicture));
  ~QtWindowSystem() override;

  SkinnedWindow& Window() { return *window_; }
  QWidget* Control(int id) const { return window_->Control(id); }

  // Where events go, and what the window shows of the controller.
  void Attach(IDialogEvents& dialog) { dialog_ = &dialog; }
  void SetBarModel(const CProcessCtrlEx* bar);
  // The version text's tooltip, asked for after every event.
  void SetTooltipSource(std::function<std::string()> source) { tooltipSource_ = std::move(source); }

  // Offers "Save log..." in the context menu; it saves what `logText` gives
  // to a file the user chooses.
  void OfferLog(std::function<std::string()> logText);
  // The save dialog and the writing behind "Save log..."; false when the
  // user cancelled or the file could not be written (after a message).
  bool SaveLog();

  // The first half of RunModal: OnInitDialog, then the window is shown.
  void Start();

  // ---- IFrontEnd ----
  IWindowSystem& WindowSystem() override { return *this; }
  void ShowView(const CProcessCtrlEx& bar, std::function<std::string()> tooltip) override;
  // Asks `source` every `periodMs` on the GUI thread; once the controller
  // has registered for notifications, they reach it.
  void SetHotPlugSource(IHotPlugSource* source, unsigned periodMs) override;
  void AfterStart(std::function<void()> task) override;
  bool Destroyed() const override { return destroyed_; }
  void ReportError(std::string_view text) override;

  // ---- IWindowSystem ----
  STELVANE_WINDOW_SYSTEM_OPERATIONS;

 private:
  // Runs one event of the controller, then refreshes what the window shows
  // of it beyond the controls.
  void Dispatch(const std::function<void(IDialogEvents&)>& event);
  void RefreshTooltip();
  QWidget* Parent();

  std::unique_ptr<SkinnedWindow> window_;
  IDialogEvents* dialog_ = nullptr;
  std::function<std::string()> tooltipSource_;
  std::function<std::string()> logText_;
  std::map<std::uint32_t, std::unique_ptr<QTimer>> timers_;
  IHotPlugSource* hotPlug_ = nullptr;
  QTimer hotPlugTimer_;
  bool polling_ = false;
  bool registered_ = false;
  bool destroyed_ = false;
  QEventLoop* loop_ = nullptr;
};

}  // namespace stelvane::qt
