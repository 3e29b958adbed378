#pragma once
// A window-system port that logs what the user was asked and answered: every
// message box with its answer and every file dialog with the file chosen (its
// path, size and SHA-256). Everything else is passed through unchanged.
#include "log/SessionLog.h"
#include "port/WindowSystem.h"

namespace stelvane {

class LoggingWindow final : public IWindowSystem {
 public:
  LoggingWindow(IWindowSystem& inner, IEventLog& log) : inner_(inner), log_(log) {}

  int RunModal(IDialogEvents& dialog) override { return inner_.RunModal(dialog); }
  MbResult MessageBox(std::string_view text, std::string_view caption, MbIcon icon,
                      MbButtons buttons) override;
  std::optional<std::string> OpenFileDialog(std::string_view defaultExt,
                                            std::string_view filter) override;
  void ShowControl(int id, bool show) override { inner_.ShowControl(id, show); }
  void EnableControl(int id, bool enable) override { inner_.EnableControl(id, enable); }
  void MoveControl(int id, int x, int y, int width, int height) override {
    inner_.MoveControl(id, x, y, width, height);
  }
  void SetControlText(int id, std::string_view text) override { inner_.SetControlText(id, text); }
  bool IsChecked(int id) override { return inner_.IsChecked(id); }
  void SetCheck(int id, bool checked) override { inner_.SetCheck(id, checked); }
  void SetTimer(std::uint32_t timerId, std::uint32_t periodMs) override { inner_.SetTimer(timerId, periodMs); }
  void KillTimer(std::uint32_t timerId) override { inner_.KillTimer(timerId); }
  void InvalidateControl(int id) override { inner_.InvalidateControl(id); }
  void UpdateWindowNow() override { inner_.UpdateWindowNow(); }
  void PumpOneMessage() override { inner_.PumpOneMessage(); }
  void Minimize() override { inner_.Minimize(); }
  void Destroy() override { inner_.Destroy(); }
  void StartWindowDrag(int x, int y) override { inner_.StartWindowDrag(x, y); }
  void ShowAbout() override { inner_.ShowAbout(); }
  std::string ExecutablePath() override { return inner_.ExecutablePath(); }
  std::string ApplicationName() override { return inner_.ApplicationName(); }
  NotifyHandle RegisterDeviceNotification(const NotifyFilter& filter) override {
    return inner_.RegisterDeviceNotification(filter);
  }

 private:
  IWindowSystem& inner_;
  IEventLog& log_;
};

// "1234 bytes, SHA-256 ab12..." of the file at `path`, or why it cannot be read.
std::string FileFacts(const std::string& path);

}  // namespace stelvane
