#pragma once
// CVXDlg: the main window's controller. It owns all connection and update state
// and carries the operations of every subsystem; each operation is defined in
// the folder of its subsystem (link/, detect/, esc_update/, box_update/, ui/).
// It talks to the outside only through the three ports.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "app/Clock.h"
#include "app/SessionLog.h"
#include "app/WindowSystem.h"
#include "box_update/Bootloader.h"
#include "box_update/FlashLayout.h"
#include "box_update/HexImage.h"
#include "link/UsbBridge.h"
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

// The box's identifiers, as the bridge reports them in hexadecimal text.
inline constexpr std::string_view kBoxVendorId = "10C4";
inline constexpr std::string_view kBoxProductId = "EA61";

inline constexpr std::uint32_t kLibraryTimeoutMs = 2000;
inline constexpr std::uint32_t kPollPeriodMs = 1000;
inline constexpr std::uint32_t kReplyWaitMs = 100;

class CVXDlg : public IDialogEvents {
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
  BridgeStatus LinkOpen(std::uint32_t index, DeviceHandle& handle);
  BridgeStatus LinkClose(DeviceHandle handle);
  BridgeStatus LinkRead(DeviceHandle handle, std::span<std::uint8_t> buffer,
                        std::uint32_t& bytesRead);
  BridgeStatus LinkWrite(DeviceHandle handle, std::span<const std::uint8_t> bytes);
  BridgeStatus SendCommandByte(std::uint8_t byte);
  BridgeStatus SendCommandBlock(std::span<const std::uint8_t, 6> block);
  BridgeStatus ReadReply(std::uint32_t count);
  BridgeStatus LinkRxQueue(std::uint32_t& bytesInQueue);
  bool BlFinish();
  void WaitAtLeast(std::uint32_t ms);
  // How a failing receive-queue check affects a reply wait.
  enum class QueueErrorRule {
    StopWaiting,  // a failing queue query fails the wait at once
    KeepAsking,   // it goes on asking until the wait ends, then fails
  };
  enum class QueueWait { Enough, Missed, Failed };
  // Polls the receive queue until `needed` bytes are waiting or the reply
  // wait (100 ms) has passed; the queue is looked at once more after the
  // deadline before a reply counts as missed.
  QueueWait AwaitRxQueue(std::uint32_t needed, QueueErrorRule rule);
  // The same wait against a deadline noted at `start`, going on from what an
  // earlier wait left in `queued`: it looks at the queue only while fewer
  // than `needed` bytes are known to be there.
  QueueWait AwaitRxQueueSince(std::uint32_t start, std::uint32_t needed, std::uint32_t& queued,
                              QueueErrorRule rule);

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
  // The bootloader's exchange rules: every command goes out in one write; a
  // reply is awaited on the receive queue for at most 100 ms and then taken in
  // one read. A reply that does not come in time is read not at all and is not
  // by itself a failure; the caller decides what a missing reply means.
  enum class BlWait { Received, Missed, Failed };
  // Fails (false) when no device is open or the write fails.
  bool BlSend(std::span<const std::uint8_t> command);
  BlWait BlAwaitReply(std::span<std::uint8_t> reply, QueueErrorRule rule);
  bool ReadHexImage();
  std::uint8_t LastUsedPage();
  ImageInfo ReadImageInfo(std::uint8_t page);
  bool BlGetInfo();
  bool IdentifyBootloader();
  bool BlSetPage(std::uint8_t page);
  bool BlErasePage(std::uint8_t page);
  bool BlWritePage(std::uint8_t page, std::uint16_t& checkValue);
  bool BlSetFlashKeys(std::uint8_t first, std::uint8_t second);
  bool BlWriteSignature();
  std::uint16_t PageCrc(std::uint8_t page);
  void UpdateBoxFirmware();
  void LoadBoxImage();
  bool ProgramBoxFlash();
  // LastUsedPage, logging what the image says of itself.
  std::uint8_t LogImage();

  // ---- for the subsystems' own helpers ----
  // The reply buffer's byte `i`, and clearing it before an exchange.
  std::uint8_t ReplyByte(std::size_t i) const { return m_rxBuf[i]; }
  void ClearReply() { m_rxBuf.fill(0); }
  // Shows an update's progress in the bar: its position, then its text, which
  // also says so while a close waits for the update to end.
  void ShowProgress(std::int32_t pos, std::string_view text);

  // ---- the session log ----
  // Where the identifications and the steps of an update are logged; null
  // (the default) logs nothing.
  void SetLog(IEventLog* log) { log_ = log; }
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
  DeviceHandle m_hDevice = kNoHandle;
  std::uint32_t m_nDeviceCount = 0;
  BootloaderInfo m_blInfo{};
  std::string m_strDevicePath;
  std::uint32_t m_nDeviceIndex = 0;
  std::array<std::uint8_t, 255> m_rxBuf{};
  std::uint8_t m_txByte = 0;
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

  // Additions of this implementation.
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

  IWindowSystem& window_;
  IUsbBridge& bridge_;
  IClock& clock_;

  void Close();
  // `text` with the note that the window closes once the update has ended.
  static std::string WithClosingNote(std::string_view text);
};

}  // namespace stelvane
