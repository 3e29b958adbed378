// The bootloader's flash commands and the page check value.
//
// Every status byte and check value must arrive within the reply wait: a box
// that stopped answering must not have a page, the key codes or the signature
// reported as written when nothing was.
#include <algorithm>
#include <array>

#include "box_update/BootloaderCommands.h"
#include "box_update/PageCrc.h"
#include "box_update/ValidationSignature.h"

namespace stelvane {

namespace {

constexpr std::size_t kHalfPageSize = kPageSize / 2;
constexpr std::uint8_t kBlStatusOk = 0x00;

// Awaits one status byte; only a received 0x00 counts as success.
bool AwaitStatus(BoxLink& link) {
  std::array<std::uint8_t, 1> status{};
  return link.BlAwaitReply(status, BoxLink::QueueErrorRule::KeepAsking) == BoxLink::BlWait::Received &&
         status[0] == kBlStatusOk;
}

bool StatusCommand(BoxLink& link, std::span<const std::uint8_t> command) {
  return link.BlSend(command) && AwaitStatus(link);
}

}  // namespace

bool BlSetPage(BoxLink& link, std::uint8_t page) {
  const std::array<std::uint8_t, 2> command = {kBlSetPage, page};
  return StatusCommand(link, command);
}

bool BlErasePage(BoxLink& link, std::uint8_t page) {
  if (!BlSetPage(link, page)) return false;
  const std::array<std::uint8_t, 1> command = {kBlErasePage};
  return StatusCommand(link, command);
}

bool BlWritePage(BoxLink& link, const FlashImage& image, std::uint8_t page, std::uint16_t& checkValue) {
  checkValue = 0;
  // The box writes only into an erased page, so each write selects and erases
  // the page itself.
  if (!BlErasePage(link, page)) return false;
  std::array<std::uint8_t, 2 + kHalfPageSize> command{};
  for (std::uint8_t half = 0; half < 2; ++half) {
    const std::size_t from = std::size_t{page} * kPageSize + half * kHalfPageSize;
    command[0] = kBlWriteHalfPage;
    command[1] = half;
    std::copy_n(image.begin() + from, kHalfPageSize, command.begin() + 2);
    if (!link.BlSend(command)) return false;
    // The box acknowledges a half twice: once when the data are in, once
    // when they are in flash.
    if (!AwaitStatus(link) || !AwaitStatus(link)) return false;
  }
  // The box's own CRC of the whole page, high byte first.
  std::array<std::uint8_t, 2> crc{};
  if (link.BlAwaitReply(crc, BoxLink::QueueErrorRule::KeepAsking) != BoxLink::BlWait::Received) return false;
  checkValue = static_cast<std::uint16_t>((crc[0] << 8) | crc[1]);
  return true;
}

bool BlSetFlashKeys(BoxLink& link, std::uint8_t first, std::uint8_t second) {
  const std::array<std::uint8_t, 3> command = {kBlFlashKeys, first, second};
  return StatusCommand(link, command);
}

bool BlWriteSignature(BoxLink& link) {
  // Low byte first here, although get-info reports it high byte first.
  const std::array<std::uint8_t, 3> command = {
      kBlWriteSignature, static_cast<std::uint8_t>(kValidationSignature & 0xFF),
      static_cast<std::uint8_t>(kValidationSignature >> 8)};
  return StatusCommand(link, command);
}

std::uint16_t PageCrc(const FlashImage& image, std::uint8_t page) {
  // Addresses the file left empty count as 0xFF, as the erased flash reads.
  return Crc16Kermit(std::span<const std::uint8_t>(image).subspan(std::size_t{page} * kPageSize, kPageSize));
}

}  // namespace stelvane
