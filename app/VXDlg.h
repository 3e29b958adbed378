#pragma once
// CVXDlg: the main window's controller. It owns the dialog and update state and
// one link to a box (link/BoxLink.h), and carries the procedures of every
// subsystem; each is defined in the folder of its subsystem (link/, detect/,
// esc_update/, box_update/, ui/). It talks to the outside only through the
// three ports.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "port/Clock.h"
#include "port/ProgressSink.h"
#include "port/EventLog.h"
#include "port/WindowSystem.h"
#include "box_update/Bootloader.h"
#include "box_update/FlashLayout.h"
#include "box_update/HexImage.h"
#include "link/BoxIdentity.h"
#include "link/BoxLink.h"
#include "link/DeviceScan.h"
#include "port/UsbBridge.h"
#include "ui/ProcessCtrlEx.h"

namespace stelvane {

inline constexpr std::int32_t TARGET_NONE = 0;
inline constexpr std::int32_t TARGET_BOX_BOOTLOADER = 1;
inline constexpr std::int32_t TARGET_ESC = 2;
inline constexpr std::int32_t MODE_PROGRAM_BOX = 1;
inline constexpr std::int32_t MODE_ESC = 2;

// How the last update started by SELECT ended, for the front ends to read.
enum class UpdateOutcome {
  None,       // no update has run
  Cancelled,  // the file dialog was cancelled; nothing changed
  Declined,   // the user answered No to a question; nothing was written
  Failed,     // a failure message was shown
  Succeeded,  // a success ending
};

inline constexpr std::uint32_t kLibraryTimeoutMs = 2000;
inline constexpr std::uint32_t kPollPeriodMs = 1000;

class CVXDlg : public IDialogEvents, public IProgressSink {
 public:
  CVXDlg(IWindowSystem& window, IUsbBridge& bridge, IClock& clock);

  // ---- start-up and handlers (app/) ----
  bool OnInitDialog() override;
  void OnTimer(std::uint32_t timerId) override;
  void OnCommand(int controlId) override;
  void OnCancel() override;
  void OnLButtonDown(std::uint32_t flags, int x, int y) override;
  void OnSysCommand(std::uint32_t command, std::intptr_t parameter) override;
  void OnSelect();
  void OnProgramBoxRadio();
  void OnEscRadio();
  void OnMinimizeButton();
  void OnCloseButton();
  void EnableUpdateControls(bool enable);
  void PumpOneMessage();
  // The application's name: the default caption of message boxes.
  std::string AppName();
  // The folder of the running executable: its path cut at the last separator.
  std::string ExecutableFolder();

  // ---- device link (link/) ----
  int FindAndOpenBox();
  void RegisterBoxNotification();
  bool OnDeviceChange(std::uint32_t event, std::span<const std::uint8_t> record) override;

  // ---- indicators (ui/) ----
  void UpdateIndicators();

  // ---- status poll (detect/) ----
  // One tick: the step of the chosen mode, then the indicator refresh.
  void PollStatus();
  // Shows the too-low message once after an arrival whose search found no box.
  void ReportBoxTooOld();
  // Restarts the box into its bootloader, reopens and identifies it.
  void PollProgramBox();
  // Up to ten version queries; shows the box version, or empty.
  void ShowBoxVersion();
  // REPAIR MODE: only a D7 answer to the bootloader request makes an ESC ready.
  void PollEscBootloader();
  // Detects the ESC and reads its version; false ends the tick without the
  // indicator refresh.
  bool PollEsc();
  // Writes the ESC version to "Firmware.cfg"; false (after its message) when
  // the file cannot be written.
  bool RecordEscVersion();
  void ShowEscVersion();
  bool QueryBoxVersion();
  // Reads and drops whatever replies are still queued.
  void DrainReplies();
  bool ReadEscVersion();
  // Where "Firmware.cfg" is read and written; see detect/FirmwareConfig.h.
  std::string FirmwareConfigPath();

  // ---- ESC update (esc_update/) ----
  bool CheckUpdateFileVersion(const std::string& fileTitle);
  void UpdateEscFirmware();

  // ---- box update (box_update/) ----
  bool ReadHexImage();
  std::uint8_t LastUsedPage();
  ImageInfo ReadImageInfo(std::uint8_t page);
  bool IdentifyBootloader();
  void UpdateBoxFirmware();
  void LoadBoxImage();
  bool ProgramBoxFlash();
  // LastUsedPage, logging what the image says of itself.
  std::uint8_t LogImage();

  // ---- the link to the box, and the bar as the updates' progress sink ----
  BoxLink& Link() { return m_link; }
  // Shows an update's progress in the bar: its position, then its text, which
  // also says so while a close waits for the update to end.
  void ShowProgress(std::int32_t pos, std::string_view text) override;
  // One message handled and the window repainted, between two steps.
  void ServiceWindow() override;

  // ---- the session log ----
  // Where the identifications and the steps of an update are logged; null
  // (the default) logs nothing.
  void SetLog(IEventLog* log) {
    log_ = log;
    m_link.SetLog(log);
  }
  void LogEvent(std::string_view text) { stelvane::LogEvent(log_, text); }
  bool Logging() const { return log_ != nullptr; }

  // ---- what front ends show: a read-only view of the state ----
  // Front ends learn of changes through the window-system port (control
  // texts, shown lamps, repaints of the bar) and read the rest here.
  std::int32_t Target() const { return m_nTarget; }
  std::int32_t Mode() const { return m_nMode; }
  bool UsbConnected() const { return m_bUsbConnected != 0; }
  bool Updating() const { return m_bUpdating; }
  // How the last update started by SELECT ended.
  UpdateOutcome LastOutcome() const { return m_lastOutcome; }
  const CProcessCtrlEx& Progress() const { return m_progress; }
  const std::string& EscVersionText() const { return m_strVersion; }  // e.g. C4610100
  const std::string& BoxVersionText() const { return m_strBoxVersion; }
  const BootloaderInfo& BootInfo() const { return m_blInfo; }
  const ImageInfo& BoxImageInfo() const { return m_imageInfo; }

 private:
  // Tests reach the state through this one peer (tests/support/DialogPeer.h).
  friend class CVXDlgTestPeer;

  // ---- state ----
  std::string m_strHexFilePath;
  // The device handle, its index and path, the reply buffer and the byte
  // being sent live in the link.
  BoxLink m_link;
  std::uint32_t m_nDeviceCount = 0;
  BootloaderInfo m_blInfo{};
  std::uint8_t m_bBoxTooOld = 0;
  std::int32_t m_bUsbConnected = 0;
  std::int32_t m_nTarget = TARGET_NONE;
  FlashImage m_flashImage{};
  PageFlags m_pageUsed{};
  std::uint8_t m_nLastAppPage = kFirstAppPage;
  std::string m_strExeFolder;
  ImageInfo m_imageInfo{};
  NotifyHandle m_hDevNotify = kNoNotify;
  std::int32_t m_bVersionShown = 0;
  std::int32_t m_nMode = 0;
  CProcessCtrlEx m_progress;
  std::string m_strVersion;
  std::string m_strBoxVersion;

  // What the front ends, the log and the close during an update need beyond
  // the dialog's own state.
  UpdateOutcome m_lastOutcome = UpdateOutcome::None;
  bool m_bPolling = false;         // a poll is running; ticks do not nest
  bool m_bUpdating = false;        // an update runs inside OnSelect
  bool m_bCloseRequested = false;  // close asked for during an update
  bool m_bDestroyed = false;
  bool m_bSearchAtNextTick = false;  // the box's reopen failed

  IEventLog* log_ = nullptr;
  // The identification last logged: the poll repeats it every second, the
  // log says it once, and again only when it changes.
  std::string m_strLoggedIdentity;
  void LogIdentity(std::string text);
  // One line on the device the search found and opened, or on none.
  void LogSearch(int found);
  // The bridge's devices as the search reads them, each call under the link's lock.
  DeviceScan LinkScan();

  IWindowSystem& window_;
  IClock& clock_;

  void Close();
  // `text` with the note that the window closes once the update has ended.
  static std::string WithClosingNote(std::string_view text);
};

}  // namespace stelvane
