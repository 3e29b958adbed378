// The once-a-second status poll: what is attached, and is it ready.
#include <array>
#include <cstdio>

#include "port/Controls.h"
#include "app/VXDlg.h"
#include "detect/FirmwareConfig.h"
#include "ui/IdentityText.h"

namespace stelvane {

namespace {

constexpr std::array<std::uint8_t, 6> BOX_BOOTLOADER_REQUEST = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x15};
constexpr std::uint8_t CMD_BOX_VERSION = 0xD9;
constexpr std::uint8_t CMD_ESC_DETECT = 0xD5;
constexpr std::uint8_t CMD_BOOTLOADER = 0xD6;
constexpr std::uint8_t CMD_ESC_VERSION = 0xD7;
constexpr std::uint8_t kBoxVersionMark = 0xEE;
constexpr std::uint8_t kEscPresent = 0x26;  // '&'
constexpr std::uint8_t kEscBootloaderAck = 0xD7;

constexpr int kBoxVersionTries = 10;
constexpr std::uint32_t kRestartWaitMs = 20;

constexpr char kBoxTooOld[] =
    "Detected that the current PROGRAM BOX FIRMWARE VERSION is too low. Please unplug the USB "
    "interface and try again!";
constexpr char kConfigOpenError[] = "Open config file error!";

}  // namespace

std::string CVXDlg::FirmwareConfigPath() {
  m_strExeFolder = ExecutableFolder();
  return ResolveFirmwareConfigPath(m_strExeFolder);
}

void CVXDlg::PollStatus() {
  // The box did not open again after its restart: search for it as a removal
  // would, rather than writing to the closed handle at every tick.
  if (m_bSearchAtNextTick) {
    m_bSearchAtNextTick = false;
    m_bUsbConnected = FindAndOpenBox();
  }
  if (m_bUsbConnected == 0) {
    ReportBoxTooOld();
  } else if (m_nMode == MODE_PROGRAM_BOX) {
    PollProgramBox();
  } else if (m_nMode == MODE_ESC) {
    if (window_.IsChecked(IDC_REPAIR_MODE)) {
      PollEscBootloader();
    } else if (!PollEsc()) {
      // A failing queue check or "Firmware.cfg" ends the tick without the
      // indicator refresh; the next tick refreshes them.
      return;
    }
  }
  // What was identified is gone (the poll found nothing this time).
  if (m_nTarget == TARGET_NONE && !m_strLoggedIdentity.empty()) LogIdentity({});
  UpdateIndicators();
}

void CVXDlg::LogIdentity(std::string text) {
  if (log_ == nullptr || text == m_strLoggedIdentity) return;
  log_->Event(text.empty() ? "identified: nothing" : "identified: " + text);
  m_strLoggedIdentity = std::move(text);
}

void CVXDlg::ReportBoxTooOld() {
  if (m_bBoxTooOld == 0) return;
  m_bBoxTooOld = 0;
  m_bVersionShown = 1;
  window_.SetControlText(IDC_VERSION_TEXT, "");
  window_.EnableControl(IDC_PROGRAM_BOX, false);
  window_.MessageBox(kBoxTooOld, "Tarvo", MbIcon::Exclamation, MbButtons::Ok);
}

void CVXDlg::PollProgramBox() {
  // The box restarts into its bootloader on this request; the handle is
  // closed and opened again around the restart.
  if (m_link.SendCommandBlock(BOX_BOOTLOADER_REQUEST) != kBridgeOk) return;
  m_link.WaitAtLeast(kRestartWaitMs);
  m_link.CloseDevice();
  m_link.WaitAtLeast(kRestartWaitMs);
  if (m_link.ReopenDevice() != kBridgeOk) {
    LogEvent("the program box did not open again after its restart; searching again at the next tick");
    m_bSearchAtNextTick = true;
    return;
  }
  m_nTarget = TARGET_BOX_BOOTLOADER;
  IdentifyBootloader();
  if (m_bVersionShown == 0) ShowBoxVersion();
  if (log_ != nullptr) {
    const std::string chip = DeviceNameText(m_blInfo.deviceCode);
    char signature[8];
    std::snprintf(signature, sizeof signature, "0x%04X", m_blInfo.signature);
    LogIdentity("program box in its bootloader: box version " +
                (m_strBoxVersion.empty() ? std::string("unknown") : m_strBoxVersion) + ", device code " +
                DeviceCodeText(m_blInfo.deviceCode) + " (" + (chip.empty() ? "unknown chip" : chip) +
                "), bootloader " + BootloaderVersionText(m_blInfo, true) + ", signature " + signature);
  }
}

void CVXDlg::ShowBoxVersion() {
  bool found = false;
  for (int i = 0; i < kBoxVersionTries && !found; ++i) found = QueryBoxVersion();
  if (found) {
    m_strBoxVersion = VersionText(m_link.Reply());
    window_.SetControlText(IDC_VERSION_TEXT, m_strBoxVersion);
  } else {
    m_link.BlFinish();
    window_.SetControlText(IDC_VERSION_TEXT, "");
  }
  m_bVersionShown = 1;
}

void CVXDlg::PollEscBootloader() {
  // An ESC stuck in its bootloader answers the bootloader request only.
  if (m_link.SendCommandByte(CMD_BOOTLOADER) != kBridgeOk) return;
  if (m_link.ReadReply(1) != kBridgeOk) {
    m_nTarget = TARGET_NONE;
  } else if (m_link.ReplyByte(0) == kEscBootloaderAck) {
    m_nTarget = TARGET_ESC;
    LogIdentity("ESC in its bootloader (REPAIR MODE)");
  }
}

bool CVXDlg::PollEsc() {
  if (m_link.SendCommandByte(CMD_ESC_DETECT) != kBridgeOk) {
    m_bVersionShown = 0;
    return true;
  }
  // Both waits share one deadline and what was seen queued, so the second
  // looks only when the first saw nothing. A missed reply is read anyway
  // (the read waits for it); only a failing queue check ends the tick.
  const std::uint32_t t0 = clock_.TickCount();
  std::uint32_t queued = 0;
  auto awaitReply = [&] {
    return m_link.AwaitRxQueueSince(t0, 1, queued, BoxLink::QueueErrorRule::StopWaiting) !=
           BoxLink::QueueWait::Failed;
  };
  if (!awaitReply()) return false;
  if (m_link.ReadReply(1) != kBridgeOk) {
    m_nTarget = TARGET_NONE;
    return true;
  }
  if (!awaitReply()) return false;
  if (m_link.ReplyByte(0) != kEscPresent) {
    m_nTarget = TARGET_NONE;
    return true;
  }
  if (!ReadEscVersion()) return true;
  m_nTarget = TARGET_ESC;
  m_strVersion = VersionText(m_link.Reply());
  LogIdentity("ESC version " + m_strVersion);
  if (!RecordEscVersion()) return false;
  ShowEscVersion();
  return true;
}

bool CVXDlg::RecordEscVersion() {
  const std::string path = FirmwareConfigPath();
  std::string reason;
  switch (WriteFirmwareConfig(path, m_strVersion, reason)) {
    case ConfigWriteResult::Ok: break;
    case ConfigWriteResult::OpenFailed:
      window_.MessageBox(kConfigOpenError, AppName(), MbIcon::None, MbButtons::Ok);
      return false;
    case ConfigWriteResult::WriteFailed:
      window_.MessageBox("Could not write the file " + path + ": " + reason + ".", AppName(),
                         MbIcon::Stop, MbButtons::Ok);
      return false;
  }
  return true;
}

void CVXDlg::ShowEscVersion() {
  if (m_bVersionShown == 0) {
    window_.SetControlText(IDC_VERSION_TEXT, m_strVersion);
    window_.ShowControl(IDC_VERSION_TEXT, false);
    window_.ShowControl(IDC_VERSION_TEXT, true);
  }
  // Only these versions count as settled; any other is set and redrawn again
  // at every tick.
  if (m_link.ReplyByte(1) == 0x46 || (m_link.ReplyByte(1) == 0x41 && m_link.ReplyByte(0) != 0x0B)) {
    m_bVersionShown = 1;
  }
}

bool CVXDlg::QueryBoxVersion() {
  m_link.ClearReply();
  if (m_link.SendCommandByte(CMD_BOX_VERSION) != kBridgeOk) return false;
  if (m_link.ReadReply(4) != kBridgeOk) return false;
  return m_link.ReplyByte(0) == kBoxVersionMark;
}

void CVXDlg::DrainReplies() {
  // Bounded: a device that keeps sending must not hold the poll.
  for (int i = 0; i < 4; ++i) {
    std::uint32_t queued = 0;
    if (m_link.LinkRxQueue(queued) != kBridgeOk || queued == 0) return;
    m_link.ReadReply(queued);
  }
}

bool CVXDlg::ReadEscVersion() {
  window_.KillTimer(kPollTimerId);
  // The first replies after detection may be stale; three rounds flush them.
  for (int i = 0; i < 3; ++i) {
    m_link.SendCommandByte(CMD_ESC_VERSION);
    m_link.ReadReply(7);
  }
  // A read that failed earlier may have left its reply queued, and every
  // reply after it would then be read one byte late; start the real query
  // on an empty queue.
  DrainReplies();
  m_link.ClearReply();
  if (m_link.SendCommandByte(CMD_ESC_VERSION) != kBridgeOk) {
    window_.SetTimer(kPollTimerId, kPollPeriodMs);
    return false;
  }
  const BridgeStatus status = m_link.ReadReply(7);
  window_.SetTimer(kPollTimerId, kPollPeriodMs);
  return status == kBridgeOk;
}

}  // namespace stelvane
