#pragma once
// The window-system port on Win32: the frameless skinned main window with its
// child controls, message boxes, the open-file dialog, timer 1, the About box
// and device notifications, for stelvane-link.exe. Everything runs on the
// thread that calls RunModal.
#include <string>

#include "app/WindowSystem.h"
#include "link/HotPlug.h"
#include "ui/ProcessCtrlEx.h"

namespace stelvane::win32 {

class Win32Window final : public IWindowSystem {
 public:
  // `instance` holds the bitmaps, the icon, the About template and its menu
  // text, by their resource numbers.
  explicit Win32Window(void* instance);
  ~Win32Window() override;
  Win32Window(const Win32Window&) = delete;
  Win32Window& operator=(const Win32Window&) = delete;

  // What the progress bar control paints.
  void SetBarModel(const CProcessCtrlEx* bar) { bar_ = bar; }
  // A bridge that reports devices coming and going itself (the simulator),
  // set before RunModal: polled every 50 ms while the window runs, and what it
  // reports is handed to the dialog as device-change messages once the dialog
  // has registered for device notifications. A real bridge needs none: its
  // notifications come to the window.
  void SetHotPlugSource(IHotPlugSource* source) { hotPlug_ = source; }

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
  std::string ExecutablePath() override;
  std::string ApplicationName() override;
  NotifyHandle RegisterDeviceNotification(const NotifyFilter& filter) override;

  // Window procedures' way back in.
  std::intptr_t HandleMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam);
  void PaintBar(void* barWindow);

 private:
  struct Impl;
  Impl* impl_;
  const CProcessCtrlEx* bar_ = nullptr;
  IHotPlugSource* hotPlug_ = nullptr;
};

}  // namespace stelvane::win32
