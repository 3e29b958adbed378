// The bootloader's flash commands and the page check value.
//
// Every status byte and check value must arrive within the reply wait: a box
// that stopped answering must not have a page, the key codes or the signature
// reported as written when nothing was.
#include <algorithm>
#include <array>

#include "app/VXDlg.h"
#include "box_update/PageCrc.h"
#include "box_update/ValidationSignature.h"

namespace stelvane {

namespace {

constexpr std::size_t kHalfPageSize = kPageSize / 2;
constexpr std::uint8_t kBlStatusOk = 0x00;

// Awaits one status byte; only a received 0x00 counts as success.
bool AwaitStatus(CVXDlg& dlg) {
  std::array<std::uint8_t, 1> status{};
  return dlg.BlAwaitReply(status, CVXDlg::QueueErrorRule::KeepAsking) == CVXDlg::BlWait::Received &&
         status[0] == kBlStatusOk;
}

bool StatusCommand(CVXDlg& dlg, std::span<const std::uint8_t> command) {
  return dlg.BlSend(command) && AwaitStatus(dlg);
}

}  // namespace

bool CVXDlg::BlSetPage(std::uint8_t page) {
  const std::array<std::uint8_t, 2> command = {kBlSetPage, page};
  return StatusCommand(*this, command);
}

bool CVXDlg::BlErasePage(std::uint8_t page) {
  if (!BlSetPage(page)) return false;
  const std::array<std::uint8_t, 1> command = {kBlErasePage};
  return StatusCommand(*this, command);
}

bool CVXDlg::BlWritePage(std::uint8_t page, std::uint16_t& checkValue) {
  checkValue = 0;
  // The box writes only into an erased page, so each write selects and erases
  // the page itself.
  if (!BlErasePage(page)) return false;
  std::array<std::uint8_t, 2 + kHalfPageSize> command{};
  for (std::uint8_t half = 0; half < 2; ++half) {
    const std::size_t from = std::size_t{page} * kPageSize + half * kHalfPageSize;
    command[0] = kBlWriteHalfPage;
    command[1] = half;
    std::copy_n(m_flashImage.begin() + from, kHalfPageSize, command.begin() + 2);
    if (!BlSend(command)) return false;
    // The box acknowledges a half twice: once when the data are in, once
    // when they are in flash.
    if (!AwaitStatus(*this) || !AwaitStatus(*this)) return false;
  }
  // The box's own CRC of the whole page, high byte first.
  std::array<std::uint8_t, 2> crc{};
  if (BlAwaitReply(crc, QueueErrorRule::KeepAsking) != BlWait::Received) return false;
  checkValue = static_cast<std::uint16_t>((crc[0] << 8) | crc[1]);
  return true;
}

bool CVXDlg::BlSetFlashKeys(std::uint8_t first, std::uint8_t second) {
  const std::array<std::uint8_t, 3> command = {kBlFlashKeys, first, second};
  return StatusCommand(*this, command);
}

bool CVXDlg::BlWriteSignature() {
  // Low byte first here, although get-info reports it high byte first.
  const std::array<std::uint8_t, 3> command = {
      kBlWriteSignature, static_cast<std::uint8_t>(kValidationSignature & 0xFF),
      static_cast<std::uint8_t>(kValidationSignature >> 8)};
  return StatusCommand(*this, command);
}

std::uint16_t CVXDlg::PageCrc(std::uint8_t page) {
  // Addresses the file left empty count as 0xFF, as the erased flash reads.
  return Crc16Kermit(std::span<const std::uint8_t>(m_flashImage).subspan(std::size_t{page} * kPageSize, kPageSize));
}

}  // namespace stelvane
