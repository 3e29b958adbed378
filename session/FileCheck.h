#pragma once
// What can be known about an update's file without a device: that it can be
// read, and what the update would refuse in it before asking the device
// anything. `check` prints all of it; the updates look before they wait for
// the device, so that a bad file never costs a wait, let alone a touch.
#include <string>
#include <vector>

#include "box_update/FlashLayout.h"

namespace stelvane::session {

enum class FileKind { HexImage, UpdateFile };

// A hex image is told by its extension (.hex, any case); anything else is
// taken for an update file, as the ESC update reads any file it is given.
FileKind KindByName(const std::string& path);
// "hex image" or "update file".
const char* KindName(FileKind kind);

struct FileReport {
  // `name: value` lines: what the file holds (empty when it could not be read).
  std::vector<std::string> facts;
  // Things the update lets through but the user should know.
  std::vector<std::string> warnings;
  // Empty when the update would take the file; else the line to show, e.g.
  // "cannot read x.vx: No such file or directory".
  std::string refusal;
};

// The flagged pages as ranges, "10-13,16,20-29"; "none" when no page is.
std::string PageRanges(const PageFlags& pages);

// Reads the file as `kind`. Never blocks on a pipe or a device file.
FileReport CheckFile(const std::string& path, FileKind kind);

}  // namespace stelvane::session
