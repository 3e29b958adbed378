#pragma once
// The window-system port on Win32: the frameless skinned main window with its
// child controls, message boxes, the open-file dialog, timer 1, the About box
// and device notifications, for stelvane-link.exe. Everything runs on the
// thread that calls RunModal. The window itself is in Win32Window.cpp, its
// messages in Win32WindowMessages.cpp, the dialog's hold on its controls in
// Win32Controls.cpp, what opens over it in Win32Dialogs.cpp and the bar's
// paint in Win32BarPaint.cpp.
#include <functional>
#include <string>

#include "port/FrontEnd.h"
#include "port/WindowSystem.h"
#include "port/HotPlug.h"
#include "ui/ProcessCtrlEx.h"

namespace stelvane::win32 {

class Win32Window final : public IWindowSystem, public IFrontEnd {
 public:
  // `instance` holds the bitmaps, the icon, the About template and its menu
  // text, by their resource numbers.
  explicit Win32Window(void* instance);
  ~Win32Window() override;
  Win32Window(const Win32Window&) = delete;
  Win32Window& operator=(const Win32Window&) = delete;

  // ---- IFrontEnd ----
  IWindowSystem& WindowSystem() override { return *this; }
  // The bar's model for its control's paint, and the version text's tooltip.
  void ShowView(const CProcessCtrlEx& bar, std::function<std::string()> tooltip) override;
  // Polled every `periodMs` on the window's thread; its records reach the
  // dialog as device-change messages once the dialog has registered.
  void SetHotPlugSource(IHotPlugSource* source, unsigned periodMs) override;
  void AfterStart(std::function<void()> task) override;
  bool Destroyed() const override;
  void ReportError(std::string_view text) override;
  // The window registers for the system's device notifications itself.
  bool ReceivesSystemNotifications() const override;

  // ---- IWindowSystem ----
  STELVANE_WINDOW_SYSTEM_OPERATIONS;

  // "Save log..." in the system menu, beside About: saves what `logText`
  // gives at that moment to a file the user chooses.
  void OfferLog(std::function<std::string()> logText);
  // What the menu item does; false when nothing was saved.
  bool SaveLog();

  // Window procedures' way back in.
  std::intptr_t HandleMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam);
  void PaintBar(void* barWindow);

 private:
  struct Impl;
  Impl* impl_;

  const CProcessCtrlEx* bar_ = nullptr;
  std::function<std::string()> tooltipSource_;
  std::function<std::string()> logText_;
  IHotPlugSource* hotPlug_ = nullptr;
  unsigned hotPlugPeriodMs_ = 0;
};

}  // namespace stelvane::win32
