/*
 * Plays the far end of the bridge: each write is one command, handled at once against the flash,
 * keys and selected page kept here. The fault hook is asked first and its answer bends the reply
 * and, for some commands, the effect too. Erasing and writing need both key bytes and a page from
 * kFirstAppPage up, so a caller sends the keys and selects a page before either.
 */
#include "tests/support/ScriptedBootloader.h"

#include <algorithm>

#include "box_update/Bootloader.h"
#include "box_update/PageCrc.h"

namespace stelvane::testing {

namespace {
constexpr std::uint8_t kOk = 0x00;
constexpr std::uint8_t kRefused = 0x01;
constexpr std::size_t kHalf = kPageSize / 2;
}  // namespace

ScriptedBootloader::ScriptedBootloader(FakeBridge& bridge) {
  flash.fill(0xFF);
  // The callback keeps a pointer to this object, so it must stay in place for as long as the
  // bridge is written to.
  bridge.onWrite = [this](FakeBridge& b, std::size_t, const std::vector<std::uint8_t>& command) {
    Handle(b, command);
  };
}

void ScriptedBootloader::Handle(FakeBridge& bridge, const std::vector<std::uint8_t>& c) {
  if (c.empty()) return;
  // Asked before the command takes effect, so for a page selection the hook still sees the page
  // selected before.
  const Fault f = fault ? fault(c, selectedPage_) : Fault::None;
  if (f == Fault::Silent) return;
  const bool unlocked = keys[0] == 0xA5 && keys[1] == 0xF1;
  auto status = [&](bool ok) {
    bridge.QueueRx({(ok && f != Fault::BadStatus) ? kOk : kRefused});
  };
  switch (c[0]) {
    case kBlGetInfo: {
      std::vector<std::uint8_t> info = {'B', 'L', 0x20, 0x24, versionMajor, versionMinor,
                                        static_cast<std::uint8_t>(signature >> 8),
                                        static_cast<std::uint8_t>(signature), deviceCode};
      if (f == Fault::ShortInfo) info.pop_back();
      bridge.QueueRx(info);
      break;
    }
    case kBlSetPage:
      selectedPage_ = c.at(1);
      // With BadStatus the reply is a refusal, yet the new page stays selected.
      status(true);
      break;
    case kBlErasePage: {
      const bool ok = unlocked && selectedPage_ >= kFirstAppPage;
      if (ok && f != Fault::BadStatus) {
        std::fill_n(flash.begin() + selectedPage_ * kPageSize, kPageSize, 0xFF);
      }
      status(ok);
      break;
    }
    case kBlWriteHalfPage: {
      // The command byte and the half number come before exactly half a page of data.
      const bool ok = unlocked && selectedPage_ >= kFirstAppPage && c.size() == 2 + kHalf;
      if (!ok || f == Fault::BadStatus) {
        status(false);
        break;
      }
      const std::size_t at = selectedPage_ * kPageSize + c[1] * kHalf;
      std::copy(c.begin() + 2, c.end(), flash.begin() + at);
      bridge.QueueRx({kOk, kOk});
      if (c[1] == 1) {
        pagesWritten.push_back(selectedPage_);
        if (f == Fault::NoCheckValue) break;
        // Taken over the whole page as flash now holds it, so the first half must have been
        // written before for the value to match the intended page. It goes out high byte first.
        std::uint16_t crc = Crc16Kermit(
            std::span<const std::uint8_t>(flash).subspan(selectedPage_ * kPageSize, kPageSize));
        if (f == Fault::WrongCheckValue) ++crc;
        bridge.QueueRx({static_cast<std::uint8_t>(crc >> 8), static_cast<std::uint8_t>(crc)});
      }
      break;
    }
    case kBlFinish:
      ++finishes;
      break;
    case kBlFlashKeys:
      keys[0] = c.at(1);
      keys[1] = c.at(2);
      status(true);
      break;
    case kBlWriteSignature:
      if (unlocked && f != Fault::BadStatus) {
        // The command carries the low byte first, while get-info reports the high byte first:
        // 0x34, 0x12 here comes back as 0x12, 0x34.
        signature = static_cast<std::uint16_t>(c.at(1) | (c.at(2) << 8));
      }
      status(unlocked);
      break;
    default:
      break;
  }
}

}  // namespace stelvane::testing
