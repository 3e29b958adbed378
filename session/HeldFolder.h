#pragma once
// A folder of update files on a bench: for each ESC the file that fits its
// version, written from a private copy taken and checked the first time that
// file is picked, so that a file changed while the bench runs reaches no ESC
// after the first one it was picked for.
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "session/HeldFile.h"

namespace stelvane::session {

class HeldFolder {
 public:
  explicit HeldFolder(std::string folder) : folder_(std::move(folder)) {}

  struct Choice {
    const HeldFile* held = nullptr;  // null when no file was picked
    std::string path;                // the picked file in the folder
    std::string error;               // why none was picked or it cannot be used
  };
  // The file for an ESC of `version` (empty: none identified).
  Choice For(std::string_view version);

 private:
  std::string folder_;
  std::map<std::string, std::unique_ptr<HeldFile>> held_;  // by picked path
};

}  // namespace stelvane::session
