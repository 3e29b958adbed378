#pragma once
// The window-system port: what the main dialog asks of the desktop. Front ends
// implement it (the desktop window, the headless host of the command line and
// the tests) and hand the dialog's events back through IDialogEvents.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace stelvane {

enum class MbIcon { None, Exclamation, Stop };
enum class MbButtons { Ok, YesNo };
enum class MbResult { Ok, Yes, No };

using NotifyHandle = std::intptr_t;
inline constexpr NotifyHandle kNoNotify = 0;

// The 32-byte device-interface broadcast record, as registered and as received.
inline constexpr std::size_t kNotifyRecordSize = 32;
using NotifyFilter = std::array<std::uint8_t, kNotifyRecordSize>;

// What a front end dispatches to the dialog.
class IDialogEvents {
 public:
  virtual ~IDialogEvents() = default;
  virtual bool OnInitDialog() = 0;
  virtual void OnTimer(std::uint32_t timerId) = 0;
  // `record` is the notification record as delivered; it may be shorter or
  // longer than 32 bytes, and a removal carries the device path from offset 28.
  virtual bool OnDeviceChange(std::uint32_t event, std::span<const std::uint8_t> record) = 0;
  virtual void OnCommand(int controlId) = 0;  // a button or check box clicked
  virtual void OnCancel() = 0;                // Escape, or the window manager's close
  virtual void OnLButtonDown(std::uint32_t flags, int x, int y) = 0;
  virtual void OnSysCommand(std::uint32_t command, std::intptr_t parameter) = 0;
};

class IWindowSystem {
 public:
  virtual ~IWindowSystem() = default;

  // Runs the dialog modally: OnInitDialog, then its events until Destroy.
  virtual int RunModal(IDialogEvents& dialog) = 0;

  virtual MbResult MessageBox(std::string_view text, std::string_view caption, MbIcon icon,
                              MbButtons buttons) = 0;
  // Filter in the "Name|pattern|Name|pattern|" form. The full path of the chosen
  // file, or nothing when the user cancels.
  virtual std::optional<std::string> OpenFileDialog(std::string_view defaultExt,
                                                    std::string_view filter) = 0;

  virtual void ShowControl(int id, bool show) = 0;
  virtual void EnableControl(int id, bool enable) = 0;
  virtual void MoveControl(int id, int x, int y, int width, int height) = 0;
  virtual void SetControlText(int id, std::string_view text) = 0;
  virtual bool IsChecked(int id) = 0;
  virtual void SetCheck(int id, bool checked) = 0;

  virtual void SetTimer(std::uint32_t timerId, std::uint32_t periodMs) = 0;
  virtual void KillTimer(std::uint32_t timerId) = 0;

  // Requests a repaint of one control (it happens when messages are handled).
  virtual void InvalidateControl(int id) = 0;
  // Repaints whatever of the main window is invalid, at once.
  virtual void UpdateWindowNow() = 0;
  // Handles at most one pending window message, then the idle processing.
  virtual void PumpOneMessage() = 0;

  virtual void Minimize() = 0;
  virtual void Destroy() = 0;
  // Starts moving the window by a press at client point (x, y).
  virtual void StartWindowDrag(int x, int y) = 0;
  virtual void ShowAbout() = 0;

  virtual std::string ExecutablePath() = 0;
  virtual std::string ApplicationName() = 0;

  virtual NotifyHandle RegisterDeviceNotification(const NotifyFilter& filter) = 0;
};

// Declares every operation of the port in a host that implements them all
// (the desktop windows), so that the list is written once, here.
#define STELVANE_WINDOW_SYSTEM_OPERATIONS                                                          \
  int RunModal(IDialogEvents& dialog) override;                                                    \
  MbResult MessageBox(std::string_view text, std::string_view caption, MbIcon icon,                \
                      MbButtons buttons) override;                                                 \
  std::optional<std::string> OpenFileDialog(std::string_view defaultExt,                           \
                                            std::string_view filter) override;                     \
  void ShowControl(int id, bool show) override;                                                    \
  void EnableControl(int id, bool enable) override;                                                \
  void MoveControl(int id, int x, int y, int width, int height) override;                          \
  void SetControlText(int id, std::string_view text) override;                                     \
  bool IsChecked(int id) override;                                                                 \
  void SetCheck(int id, bool checked) override;                                                    \
  void SetTimer(std::uint32_t timerId, std::uint32_t periodMs) override;                           \
  void KillTimer(std::uint32_t timerId) override;                                                  \
  void InvalidateControl(int id) override;                                                         \
  void UpdateWindowNow() override;                                                                 \
  void PumpOneMessage() override;                                                                  \
  void Minimize() override;                                                                        \
  void Destroy() override;                                                                         \
  void StartWindowDrag(int x, int y) override;                                                     \
  void ShowAbout() override;                                                                       \
  std::string ExecutablePath() override;                                                           \
  std::string ApplicationName() override;                                                          \
  NotifyHandle RegisterDeviceNotification(const NotifyFilter& filter) override

}  // namespace stelvane
