// The flash programming sequence of a box update. The order matters: the key
// codes unlock the flash controller, and erasing the signature page first
// leaves the box in its bootloader should the load be interrupted, until the
// signature is written after the last page.
#include <array>
#include <cstdio>
#include <optional>
#include <string>

#include "app/VXDlg.h"
#include "box_update/BootloaderCommands.h"
#include "box_update/ValidationSignature.h"

namespace stelvane {

namespace {

constexpr std::uint8_t kFlashKey1 = 0xA5;
constexpr std::uint8_t kFlashKey2 = 0xF1;
constexpr std::uint8_t kKeysCleared = 0x00;

constexpr char kSetKeysError[] = "Error setting Flash key codes";
constexpr char kEraseSignaturePageError[] = "Error erasing Validation Signature page";
constexpr char kWritePageError[] = "Error Writing Page ";
constexpr char kCrcMismatch[] = "CRC Mismatch on Page ";
constexpr char kWriteSignatureError[] = "Error writing Validation Signature";
constexpr char kSignatureMismatch[] = "Validation Signature Mismatch";
constexpr char kClearKeysError[] = "Error clearing Flash key codes";

// A get-info exchange that must deliver its whole reply. The box is asked
// afresh because what the identification saw before the load may be the
// signature of an image that an earlier, interrupted load already erased.
std::optional<BootloaderInfo> ReadInfoFromBox(BoxLink& link) {
  const std::array<std::uint8_t, 1> command = {kBlGetInfo};
  if (!link.BlSend(command)) return std::nullopt;
  std::array<std::uint8_t, kBlInfoReplySize> reply{};
  if (link.BlAwaitReply(reply, BoxLink::QueueErrorRule::StopWaiting) != BoxLink::BlWait::Received) {
    return std::nullopt;
  }
  return DecodeInfoReply(reply);
}

}  // namespace

bool CVXDlg::ProgramBoxFlash() {
  auto fail = [&](const std::string& text) {
    window_.MessageBox(text, AppName(), MbIcon::None, MbButtons::Ok);
    return false;
  };
  if (!m_link.HasDevice() || !BlSetFlashKeys(m_link, kFlashKey1, kFlashKey2)) return fail(kSetKeysError);
  LogEvent("box update: flash key codes set");
  if (!BlErasePage(m_link, m_nLastAppPage)) return fail(kEraseSignaturePageError);
  LogEvent("box update: validation signature page " + std::to_string(m_nLastAppPage) + " erased");

  // Image pages above the box's last application page belong to no flash of
  // this chip and are never sent.
  for (unsigned page = kFirstAppPage; page <= m_nLastAppPage; ++page) {
    if (m_pageUsed[page] != 1) continue;
    const auto p = static_cast<std::uint8_t>(page);
    std::uint16_t checkValue = 0;
    if (!BlWritePage(m_link, m_flashImage, p, checkValue)) return fail(kWritePageError + std::to_string(page));
    const std::uint16_t expected = PageCrc(m_flashImage, p);
    if (log_ != nullptr) {
      char line[96];
      std::snprintf(line, sizeof line, "box update: page %u erased and written, check value 0x%04X (expected 0x%04X)",
                    page, checkValue, expected);
      log_->Event(line);
    }
    if (checkValue != expected) return fail(kCrcMismatch + std::to_string(page));
    const int percent = static_cast<int>(page * 100 / m_nLastAppPage);
    ShowProgress(percent, std::to_string(percent) + "%");
    ServiceWindow();
  }

  if (!BlWriteSignature(m_link)) return fail(kWriteSignatureError);
  LogEvent("box update: validation signature written");
  const std::optional<BootloaderInfo> info = ReadInfoFromBox(m_link);
  if (info) m_blInfo = *info;
  if (log_ != nullptr) {
    char line[64];
    std::snprintf(line, sizeof line, "box update: signature read back: %s%04X", info ? "0x" : "none, last known 0x",
                  m_blInfo.signature);
    log_->Event(line);
  }
  if (!info || m_blInfo.signature != kValidationSignature) return fail(kSignatureMismatch);
  if (!BlSetFlashKeys(m_link, kKeysCleared, kKeysCleared)) return fail(kClearKeysError);
  LogEvent("box update: flash key codes cleared");
  return true;
}

}  // namespace stelvane
