#pragma once
// A folder of update files, one per ESC type: for each ESC the file whose name
// fits its version, by the same rule as a single update's check.
#include <string>
#include <string_view>
#include <vector>

namespace stelvane {

// The update files of `folder`: the names of its regular files (or links to
// them) with the update file extension, in any case, sorted. False with
// `error` set when the folder cannot be read.
bool ListUpdateFiles(const std::string& folder, std::vector<std::string>& names, std::string& error);

struct UpdateFilePick {
  std::string path;   // the one fitting file, in `folder`; empty when none was picked
  std::string error;  // why none was picked: no fitting file, several, or an unreadable folder
};

// The update file of `folder` that fits the ESC version `version` (empty: no
// version identified, so every file fits). Exactly one fitting file is picked;
// none or several pick nothing and say so.
UpdateFilePick PickUpdateFile(const std::string& folder, std::string_view version);

}  // namespace stelvane
