#pragma once
// The box's bootloader as a script on FakeBridge: it answers each command the
// way the real one does, keeps a flash, and misbehaves on demand. Replies are
// queued at once, so a reply the script withholds shows as one that never
// comes within the wait.
#include <cstdint>
#include <functional>
#include <vector>

#include "box_update/FlashLayout.h"
#include "tests/support/FakeBridge.h"

namespace stelvane::testing {

class ScriptedBootloader {
 public:
  enum class Fault {
    None,
    Silent,           // no reply at all
    BadStatus,        // the first status byte is 0x01
    NoCheckValue,     // half 1: both status bytes, no check value
    WrongCheckValue,  // half 1: a check value one off
    ShortInfo,        // get-info: only 8 of its 9 bytes
  };

  explicit ScriptedBootloader(FakeBridge& bridge);

  // Asked for every command; `selectedPage` is the last page selected, -1 none.
  std::function<Fault(const std::vector<std::uint8_t>& command, int selectedPage)> fault;

  std::uint8_t deviceCode = 0x81;
  std::uint8_t versionMajor = 1;
  std::uint8_t versionMinor = 1;
  std::uint16_t signature = 0xFFFF;  // what get-info reports
  FlashImage flash{};
  std::uint8_t keys[2] = {0, 0};
  int finishes = 0;
  // Pages whose second half was written, in order.
  std::vector<int> pagesWritten;

 private:
  void Handle(FakeBridge& bridge, const std::vector<std::uint8_t>& command);
  int selectedPage_ = -1;
};

}  // namespace stelvane::testing
