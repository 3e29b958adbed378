// Start-up of the main window and its handlers.
#include "app/VXDlg.h"

#include "port/Controls.h"

namespace stelvane {

namespace {

struct Placement {
  int id, x, y, width, height;
};

// Check box and radio buttons are placed before the bar is set up.
constexpr Placement kFirstPlacements[] = {
    {IDC_REPAIR_MODE, 19, 62, 20, 20},
    {IDC_PROGRAM_BOX, 19, 102, 20, 20},
    {IDC_ESC, 19, 127, 20, 20},
};

constexpr Placement kLaterPlacements[] = {
    {IDC_BOX_LAMP_OFF, 14, 290, 16, 16}, {IDC_BOX_LAMP_ON, 14, 290, 16, 16},
    {IDC_ESC_LAMP_OFF, 252, 290, 16, 16}, {IDC_ESC_LAMP_ON, 252, 290, 16, 16},
    {IDC_USB_LAMP_OFF, 465, 290, 16, 16}, {IDC_USB_LAMP_ON, 465, 290, 16, 16},
    {IDC_SELECT, 16, 234, 65, 25},        {IDC_VERSION_TEXT, 106, 200, 120, 15},
    {IDC_PROGRESS, 92, 234, 400, 25},     {IDC_MINIMIZE, 520, 4, 28, 23},
    {IDC_CLOSE, 554, 4, 40, 23},
};

constexpr char kTimeoutsError[] = "Unable to set Read/Write Timeouts!";
constexpr char kErrorHandle[] = "error handle";
constexpr char kUsbConnectionError[] = "USB Connection Error!";
constexpr char kDeviceConnectionError[] = "Device Connection Error!";
constexpr char kCaption[] = "Tarvo";
// Said in the bar while a close waits for the update to end: a close button
// that seems to do nothing invites killing the program in the middle of a write.
constexpr char kClosingNote[] = "closing when the update has ended";

const char* OutcomeName(UpdateOutcome outcome) {
  switch (outcome) {
    case UpdateOutcome::None: return "none";
    case UpdateOutcome::Cancelled: return "cancelled";
    case UpdateOutcome::Declined: return "declined";
    case UpdateOutcome::Failed: return "failed";
    case UpdateOutcome::Succeeded: return "succeeded";
  }
  return "?";
}

}  // namespace

CVXDlg::CVXDlg(IWindowSystem& window, IUsbBridge& bridge, IClock& clock)
    : m_link(bridge, clock), window_(window), clock_(clock) {}

bool CVXDlg::OnInitDialog() {
  m_progress.Attach(&window_, IDC_PROGRESS);

  m_link.Forget();
  RegisterBoxNotification();

  const BridgeStatus status =
      m_link.Locked([&] { return m_link.Bridge().SetTimeouts(kLibraryTimeoutMs, kLibraryTimeoutMs); });
  if (status != kBridgeOk) {
    window_.MessageBox(kTimeoutsError, AppName(), MbIcon::None, MbButtons::Ok);
  }

  m_bUsbConnected = FindAndOpenBox();

  for (const auto& p : kFirstPlacements) window_.MoveControl(p.id, p.x, p.y, p.width, p.height);
  m_progress.SetRange(0, 100);
  m_progress.SetPos(0);
  m_progress.SetText("");
  for (const auto& p : kLaterPlacements) window_.MoveControl(p.id, p.x, p.y, p.width, p.height);
  // Each lamp pair shows one picture from the first paint on: the search has
  // set the USB state, and nothing is ready before the first poll.
  UpdateIndicators();

  window_.SetTimer(kPollTimerId, kPollPeriodMs);
  return true;
}

void CVXDlg::OnTimer(std::uint32_t /*timerId*/) {
  // A message box opened by a poll runs its own message loop; ticks arriving
  // there are dropped rather than stacking a new box each second.
  if (m_bPolling || m_bDestroyed) return;
  m_bPolling = true;
  PollStatus();
  m_bPolling = false;
}

void CVXDlg::OnCommand(int controlId) {
  switch (controlId) {
    case IDC_SELECT: OnSelect(); break;
    case IDC_MINIMIZE: OnMinimizeButton(); break;
    case IDC_CLOSE: OnCloseButton(); break;
    case IDC_PROGRAM_BOX: OnProgramBoxRadio(); break;
    case IDC_ESC: OnEscRadio(); break;
    default: break;  // the REPAIR MODE check box keeps its own state
  }
}

void CVXDlg::OnCancel() { OnCloseButton(); }

void CVXDlg::OnSelect() {
  // The update disables SELECT, but a front end may still deliver a queued click.
  if (m_bUpdating) return;
  // Every refusal below counts as a failed update for the front ends; the
  // update procedures record their own endings.
  m_lastOutcome = UpdateOutcome::Failed;
  if (!m_link.HasDevice()) {
    window_.MessageBox(kErrorHandle, AppName(), MbIcon::None, MbButtons::Ok);
    return;
  }
  if (m_bUsbConnected == 0) {
    window_.MessageBox(kUsbConnectionError, kCaption, MbIcon::Stop, MbButtons::Ok);
    return;
  }
  m_progress.SetPos(0);
  window_.UpdateWindowNow();
  if (m_nTarget == TARGET_NONE) {
    window_.MessageBox(kDeviceConnectionError, kCaption, MbIcon::Stop, MbButtons::Ok);
    return;
  }

  m_bUpdating = true;
  m_link.SetUpdating(true);
  if (m_nTarget == TARGET_BOX_BOOTLOADER) {
    LogEvent("SELECT: program box update");
    UpdateBoxFirmware();
    m_nTarget = TARGET_NONE;
  } else {
    LogEvent("SELECT: ESC update");
    UpdateEscFirmware();
  }
  m_bUpdating = false;
  m_link.SetUpdating(false);
  LogEvent(std::string("update ended: ") + OutcomeName(m_lastOutcome));
  // A close asked for while the device was being written takes effect only now.
  if (m_bCloseRequested) Close();
}

void CVXDlg::OnProgramBoxRadio() {
  window_.SetCheck(IDC_ESC, false);
  m_bVersionShown = 0;
  m_nMode = MODE_PROGRAM_BOX;
  LogEvent("mode: PROGRAM BOX");
  m_link.BlFinish();
}

void CVXDlg::OnEscRadio() {
  window_.SetCheck(IDC_PROGRAM_BOX, false);
  m_bVersionShown = 0;
  m_nMode = MODE_ESC;
  if (log_ != nullptr) log_->Event(window_.IsChecked(IDC_REPAIR_MODE) ? "mode: ESC, REPAIR MODE" : "mode: ESC");
  m_link.BlFinish();
}

void CVXDlg::OnMinimizeButton() { window_.Minimize(); }

void CVXDlg::OnCloseButton() {
  if (!m_bUpdating) return Close();
  if (m_bCloseRequested) return;
  m_bCloseRequested = true;
  m_progress.SetText(WithClosingNote(m_progress.Text()));
  window_.InvalidateControl(IDC_PROGRESS);
}

std::string CVXDlg::WithClosingNote(std::string_view text) {
  std::string note = kClosingNote;
  if (text.empty()) {
    note[0] = 'C';
    return note;
  }
  return std::string(text) + " - " + note;
}

void CVXDlg::Close() {
  if (m_bDestroyed) return;
  m_bDestroyed = true;
  window_.Destroy();
}

void CVXDlg::OnLButtonDown(std::uint32_t /*flags*/, int x, int y) { window_.StartWindowDrag(x, y); }

void CVXDlg::OnSysCommand(std::uint32_t command, std::intptr_t /*parameter*/) {
  if ((command & 0xFFF0u) == IDM_ABOUTBOX) window_.ShowAbout();
}

void CVXDlg::EnableUpdateControls(bool enable) {
  window_.EnableControl(IDC_SELECT, enable);
  window_.EnableControl(IDC_PROGRAM_BOX, enable);
  window_.EnableControl(IDC_ESC, enable);
  window_.EnableControl(IDC_REPAIR_MODE, enable);
}

void CVXDlg::PumpOneMessage() { window_.PumpOneMessage(); }

std::string CVXDlg::AppName() { return window_.ApplicationName(); }

std::string CVXDlg::ExecutableFolder() {
#ifdef _WIN32
  constexpr const char* kSeparators = "\\/";
#else
  constexpr const char* kSeparators = "/";
#endif
  const std::string path = window_.ExecutablePath();
  const std::size_t cut = path.find_last_of(kSeparators);
  return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

void CVXDlg::ShowProgress(std::int32_t pos, std::string_view text) {
  m_progress.SetPos(pos);
  m_progress.SetText(m_bCloseRequested ? WithClosingNote(text) : std::string(text));
}

void CVXDlg::ServiceWindow() {
  PumpOneMessage();
  window_.UpdateWindowNow();
}

}  // namespace stelvane
