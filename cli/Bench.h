#pragma once
// A bench of ESCs (update-esc FILE --each): on one box, or with --device all
// on every box at once, each box on a thread of its own.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "cli/Console.h"
#include "cli/Errors.h"
#include "cli/HeldFile.h"
#include "cli/Options.h"
#include "cli/Session.h"

namespace stelvane::cli {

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

// Checks the file and keeps a private copy of it for the whole bench; null
// once the refusal has been said.
std::unique_ptr<HeldFile> HoldBenchFile(const Options& options, Console& console);

// One ESC after another on the session's box until --count, a time-out,
// Ctrl-C or `boxGone` (the box was unplugged); a line per ESC, no summary.
BenchTally RunBenchOn(Session& session, const Options& options, Console& console, const HeldFile& held,
                      const std::function<bool()>& boxGone);

// --device all.
Status RunBenchOnEveryBox(const Options& options, Console& console);

}  // namespace stelvane::cli
