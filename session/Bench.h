#pragma once
// A bench of ESCs (update-esc FILE --each): on one box, or with --device all
// on every box at once, each box on a thread of its own.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "session/Output.h"
#include "session/Errors.h"
#include "session/HeldFile.h"
#include "session/HeldFolder.h"
#include "session/Options.h"
#include "session/Session.h"

namespace stelvane::session {

// How a bench on one box went.
struct BenchTally {
  std::uint32_t updated = 0;
  std::uint32_t failed = 0;
  bool complete = false;  // --count reached
  // At least one ESC updated, none failed, and --count reached when given.
  bool Ok(const Options& options) const;
  // "N updated, M failed".
  std::string Summary() const;
};

// What a bench writes: FILE itself, from a private copy taken and checked
// at the start, or for each ESC the file of the folder FILE that fits its
// version (see HeldFolder).
class BenchFiles {
 public:
  // Checks FILE and holds it; null once the refusal has been said.
  static std::unique_ptr<BenchFiles> Hold(const Options& options, Output& console);

  struct Pick {
    const HeldFile* held = nullptr;  // null when no file can be used
    std::string path;                // the file as the user named it or it lies in the folder
    std::string error;               // why none can be used
  };
  // The file for an ESC of `version`; the boxes of a bench on every box may
  // ask at once.
  Pick For(std::string_view version);
  bool Folder() const { return folder_; }

 private:
  explicit BenchFiles(const Options& options) : options_(options), heldFolder_(options.file) {}

  const Options& options_;
  bool folder_ = false;
  std::unique_ptr<HeldFile> held_;
  HeldFolder heldFolder_;
  std::mutex mutex_;
};

// One ESC after another on the session's box until --count, a time-out,
// Ctrl-C or `boxGone` (the box was unplugged); a line per ESC, no summary.
BenchTally RunBenchOn(Session& session, const Options& options, Output& console, BenchFiles& files,
                      const std::function<bool()>& boxGone);

// --device all.
Status RunBenchOnEveryBox(const Options& options, Output& console);

// update-esc FILE --each: on the one box, or with --device all on every box;
// a line per ESC and the summary.
Status RunBench(const Options& options, Output& console);

}  // namespace stelvane::session
