#pragma once
// The simulator's files: the flash it may start from, and the dumps that let
// a script compare what the devices received with the files sent.
#include <cstdint>
#include <span>
#include <string>

#include "box_update/FlashLayout.h"
#include "sim/SimConfig.h"

namespace stelvane::sim {

// A box flash as shipped: the bootloader's pages hold its code, the rest is
// erased.
FlashImage FreshFlash();

// Reads a flash image: a regular file of at most 64,512 bytes; a shorter
// file leaves the rest erased. False with `error` set otherwise, at once.
bool LoadFlashImage(const std::string& path, FlashImage& out, std::string& error);

// Whether a dump could be written at `path` (its folder exists and may be
// written); leaves no file behind. False with `error` set.
bool CheckWritable(const std::string& path, std::string& error);

// Where the dump of ESC `index` (from 0) goes: esc-out itself, or on a
// bench (escs=N) esc-out with ".1", ".2", ... appended.
std::string EscOutPath(const SimConfig& config, std::size_t index);

// Writes `bytes` as the whole content of `path`. False with `error` set.
bool WriteBinaryFile(const std::string& path, std::span<const std::uint8_t> bytes,
                     std::string& error);

}  // namespace stelvane::sim
