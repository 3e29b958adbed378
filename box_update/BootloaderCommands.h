#pragma once
// The box bootloader's commands, spoken over a link. Each follows the
// exchange rules of BoxLink::BlSend and BoxLink::BlAwaitReply.
#include <cstdint>

#include "box_update/Bootloader.h"
#include "box_update/FlashLayout.h"
#include "link/BoxLink.h"

namespace stelvane {

// Asks the bootloader about itself. A reply that does not come in time leaves
// `info` with what the last reply said and still counts as success; false when
// the command cannot be sent or the queue or read fails.
bool BlGetInfo(BoxLink& link, BootloaderInfo& info);

bool BlSetPage(BoxLink& link, std::uint8_t page);
bool BlErasePage(BoxLink& link, std::uint8_t page);
// Selects, erases and writes `page` of `image`; `checkValue` is the box's own
// check value of the written page, 0 on failure.
bool BlWritePage(BoxLink& link, const FlashImage& image, std::uint8_t page, std::uint16_t& checkValue);
bool BlSetFlashKeys(BoxLink& link, std::uint8_t first, std::uint8_t second);
bool BlWriteSignature(BoxLink& link);

// The check value the box should report for `page` of `image`.
std::uint16_t PageCrc(const FlashImage& image, std::uint8_t page);

}  // namespace stelvane
