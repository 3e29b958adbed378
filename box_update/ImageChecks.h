#pragma once
// What a box image must pass before the box is asked anything, and the words
// of its refusals; the update and the command line's file check share them.
#include <algorithm>
#include <cstdint>
#include <string>

#include "box_update/Bootloader.h"

namespace stelvane {

inline constexpr char kHexReadError[] = "Error Getting Data From Hex File";
inline constexpr char kDeviceNotSupported[] =
    "The device specified by this hex file is not supported by this bootloader!";
inline constexpr char kDeviceCodeUnknown[] =
    "The selected hex file has a device code that is not recognized by this bootloader software!";
inline constexpr char kDeviceCodeMismatch[] =
    "The device code in the hex file does not match the selected device!";

// An image must end in the last application page of some chip, since that
// page carries the information block naming the chip.
inline bool IsLastAppPageOfAnyChip(std::uint8_t page) {
  return std::any_of(kBootDevices.begin(), kBootDevices.end(),
                     [page](const BootDevice& d) { return d.lastAppPage == page; });
}

// The chip that the information block names must end where the image ends:
// pages beyond its flash would be dropped without a word, and its own last
// page would be loaded without the information block. Empty when they agree.
inline std::string ChipEndMismatchText(std::uint8_t imageLastPage, const BootDevice& chip) {
  if (chip.lastAppPage == imageLastPage) return {};
  return "The hex file's data end at page " + std::to_string(imageLastPage) +
         ", but the device it names (" + std::string(chip.name) + ") ends at page " +
         std::to_string(chip.lastAppPage) + "!";
}

}  // namespace stelvane
