// Asking the box's bootloader which chip it runs on and what it holds.
#include <array>

#include "port/Controls.h"
#include "app/VXDlg.h"
#include "box_update/BootloaderCommands.h"

namespace stelvane {

namespace {
constexpr char kBootloaderVersionError[] = "Error reading device bootloader version";
}

// True does not promise fresh data: a missed reply also returns true and leaves `info` untouched,
// so its earlier contents must still be acceptable to the caller.
bool BlGetInfo(BoxLink& link, BootloaderInfo& info) {
  const std::uint8_t command = kBlGetInfo;
  if (!link.BlSend(std::span<const std::uint8_t>(&command, 1))) return false;
  std::array<std::uint8_t, kBlInfoReplySize> reply{};
  switch (link.BlAwaitReply(reply, BoxLink::QueueErrorRule::StopWaiting)) {
    case BoxLink::BlWait::Failed: return false;
    case BoxLink::BlWait::Missed: return true;  // keeps what the last reply said
    case BoxLink::BlWait::Received: break;
  }
  info = DecodeInfoReply(reply);
  return true;
}

bool CVXDlg::IdentifyBootloader() {
  if (!m_link.HasDevice()) {
    window_.ShowControl(IDC_VERSION_TEXT, false);
    window_.ShowControl(IDC_VERSION_TEXT, true);
    return false;
  }
  if (!BlGetInfo(m_link, m_blInfo)) {
    window_.MessageBox(kBootloaderVersionError, AppName(), MbIcon::None, MbButtons::Ok);
    return false;
  }
  // An unknown device code fails without a message box, and m_nLastAppPage then keeps its earlier
  // value.
  const BootDevice* device = FindBootDevice(m_blInfo.deviceCode);
  if (device == nullptr) return false;
  // ProgramBoxFlash erases this page first and takes it as the upper bound of its page loop.
  m_nLastAppPage = device->lastAppPage;
  return true;
}

}  // namespace stelvane
