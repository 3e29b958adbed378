// Asking the box's bootloader which chip it runs on and what it holds.
#include <array>

#include "app/Controls.h"
#include "app/VXDlg.h"

namespace stelvane {

namespace {
constexpr char kBootloaderVersionError[] = "Error reading device bootloader version";
}

bool CVXDlg::BlGetInfo() {
  const std::uint8_t command = kBlGetInfo;
  if (!BlSend(std::span<const std::uint8_t>(&command, 1))) return false;
  std::array<std::uint8_t, kBlInfoReplySize> reply{};
  switch (BlAwaitReply(reply, QueueErrorRule::StopWaiting)) {
    case BlWait::Failed: return false;
    case BlWait::Missed: return true;  // keeps what the last reply said
    case BlWait::Received: break;
  }
  m_blInfo = DecodeInfoReply(reply);
  return true;
}

bool CVXDlg::IdentifyBootloader() {
  if (m_hDevice == kNoHandle) {
    window_.ShowControl(IDC_VERSION_TEXT, false);
    window_.ShowControl(IDC_VERSION_TEXT, true);
    return false;
  }
  if (!BlGetInfo()) {
    window_.MessageBox(kBootloaderVersionError, AppName(), MbIcon::None, MbButtons::Ok);
    return false;
  }
  const BootDevice* device = FindBootDevice(m_blInfo.deviceCode);
  if (device == nullptr) return false;
  m_nLastAppPage = device->lastAppPage;
  return true;
}

}  // namespace stelvane
