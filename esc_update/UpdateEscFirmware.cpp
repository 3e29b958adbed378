// SELECT with an ESC found: replace its firmware with an update file.
#include <filesystem>
#include <fstream>
#include <system_error>

#include "port/Controls.h"
#include "app/VXDlg.h"
#include "esc_update/EscTransfer.h"
#include "esc_update/UpdateFile.h"

namespace stelvane {

namespace {

// The texts the user sees stand exactly as the program has always shown them:
// "Update Successfull!", the missing blank in "Read File Error!Please Check
// File Version!" and the two spellings of "error handle" are kept on purpose,
// since users and their scripts know them by these words. Do not correct them.
constexpr char kEntryErrorHandle[] = "Error handle";
constexpr char kUsbConnectionError[] = "USB Connection Error!";
constexpr char kEscConnectionError[] = "ESC Connection Error!";
constexpr char kUpdateFileFilter[] = "Update Files (*.vx)|*.vx|All Files (*.*)|*.*|";
constexpr char kVersionMismatch[] = "Read File Error!Please Check File Version!";
constexpr char kLateErrorHandle[] = "error handle";
constexpr char kNoUpdateData[] = "Read File Error!\nThe file holds no update data.";
constexpr char kTooMuchUpdateData[] =
    "Read File Error!\nThe file holds more than 2,147,483,647 bytes of update data.";
constexpr char kUpdateSuccessful[] = "Update Successfull!";

// After an update the poll looks again sooner than at start-up, so that the
// ESC, restarted into its new firmware, shows up quickly.
constexpr std::uint32_t kPollPeriodAfterUpdateMs = 500;

// The file's name without its folder and its last extension.
std::string FileTitle(const std::string& path) {
  return std::filesystem::path(path).stem().string();
}

// Opening a pipe would block until a writer comes; anything but a regular
// file is refused unopened, as in the counting pass.
bool OpenUpdateFile(const std::string& path, std::ifstream& file) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  file.open(path, std::ios::binary);
  return file.is_open();
}

}  // namespace

std::string CountRefusalText(const CountResult& count) {
  switch (count.error) {
    case CountError::NonHexDigit: return NonHexLineText(count.line);
    case CountError::NoData: return kNoUpdateData;
    case CountError::TooLarge: return kTooMuchUpdateData;
    case CountError::None:
    case CountError::CannotOpen:
    case CountError::ReadFailed: break;
  }
  return kReadFileError;
}

void CVXDlg::UpdateEscFirmware() {
  m_lastOutcome = UpdateOutcome::Failed;
  auto message = [&](std::string_view text, MbIcon icon) {
    window_.MessageBox(text, AppName(), icon, MbButtons::Ok);
  };
  // The poll was stopped before the file was counted; every ending from then
  // on starts it again.
  auto restartPoll = [&] { window_.SetTimer(kPollTimerId, kPollPeriodAfterUpdateMs); };
  auto shortEnding = [&](std::string_view text, MbIcon icon) {
    message(text, icon);
    restartPoll();
  };
  // The ESC may be left in its bootloader: the poll must find it afresh before
  // another run, and show its version again.
  auto failureEnding = [&](std::string_view text) {
    EnableUpdateControls(true);
    message(text, MbIcon::None);
    m_nTarget = TARGET_NONE;
    m_bVersionShown = 0;
    restartPoll();
  };
  // An unanswered last record may mean the ESC already restarted into its new
  // firmware, so the poll must find it again (targetGone).
  auto successEnding = [&](bool targetGone) {
    m_progress.SetText(kUpdateSuccessful);
    window_.InvalidateControl(IDC_PROGRESS);
    EnableUpdateControls(true);
    if (targetGone) m_nTarget = TARGET_NONE;
    m_bVersionShown = 0;
    restartPoll();
    m_lastOutcome = UpdateOutcome::Succeeded;
  };

  if (!m_link.HasDevice()) return message(kEntryErrorHandle, MbIcon::None);
  if (m_bUsbConnected == 0) return message(kUsbConnectionError, MbIcon::Stop);
  if (m_nTarget != TARGET_ESC) return message(kEscConnectionError, MbIcon::Stop);

  const std::optional<std::string> path = window_.OpenFileDialog(kUpdateFileExt, kUpdateFileFilter);
  if (!path) {
    m_lastOutcome = UpdateOutcome::Cancelled;
    return;
  }
  if (!CheckUpdateFileVersion(FileTitle(*path))) {
    message(kVersionMismatch, MbIcon::None);
    m_nTarget = TARGET_NONE;
    m_bVersionShown = 0;
    return;
  }

  // From here to the end the poll's traffic must not fall between two of the
  // update's commands.
  window_.KillTimer(kPollTimerId);
  // Every refusal of the file comes before the ESC is touched.
  const CountResult count = CountUpdateBytes(*path);
  if (count.error != CountError::None) return shortEnding(CountRefusalText(count), MbIcon::Stop);
  LogEvent("ESC update: " + std::to_string(count.total) + " bytes of update data");
  // The file dialog's message loop may have handled a removal of the box.
  if (!m_link.HasDevice()) return shortEnding(kLateErrorHandle, MbIcon::None);

  if (const auto failure = EnterEscBootloader(m_link)) return failureEnding(*failure);

  EscTransferResult result;
  {
    std::ifstream file;
    if (!OpenUpdateFile(*path, file)) return shortEnding(kReadFileError, MbIcon::Stop);
    // SELECT, the mode buttons and REPAIR MODE could start a second exchange
    // from inside the per-record message handling.
    EnableUpdateControls(false);
    result = SendUpdateRecords(m_link, *this, file, count.total);
  }
  LogEvent("ESC update: " + std::to_string(result.recordsSent) + " records sent, last acknowledged record " +
           std::to_string(result.lastAcknowledged) + " (" + std::to_string(result.bytesAcknowledged) + " of " +
           std::to_string(count.total) + " bytes)");
  if (result.end == EscTransferEnd::LastRecordUnanswered) {
    LogEvent("ESC update: the last record went unanswered; the ESC may have started its new firmware");
  }
  switch (result.end) {
    case EscTransferEnd::Failed: return failureEnding(result.failureText);
    case EscTransferEnd::LastRecordUnanswered: return successEnding(true);
    case EscTransferEnd::Complete: return successEnding(false);
  }
}

}  // namespace stelvane
