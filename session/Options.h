#pragma once
// What a run of the tool is asked to do: the command, its file, the box and
// the simulator's world, however the front end learned them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/factory/BridgeOptions.h"

namespace stelvane::session {

enum class Command { Help, Version, Detect, UpdateEsc, UpdateBox, Check, Devices, Doctor };
enum class Target { None, Esc, Box };
enum class Answer { Ask, Yes, No };

struct Options {
  Command command = Command::Help;
  // With Command::Help: the command whose usage is asked for; empty for all.
  std::string helpTopic;
  std::string file;  // update-esc, update-box, check
  Target target = Target::None;  // detect
  bool repair = false;
  Answer answer = Answer::Ask;
  bool quiet = false;
  bool trace = false;
  // Set when --simulate was given: the text of the world the built-in
  // simulator plays ("esc" when no value was given).
  std::optional<std::string> simulateText;
  // The word right after a bare --simulate: the user may have meant it as the
  // simulator's value, which must be joined with '='.
  std::optional<std::string> wordAfterSimulate;
  double timeoutSeconds = 10.0;
  bool timeoutGiven = false;
  // update-esc --each: one ESC after another until --count ESCs (or an
  // interruption) ends the bench.
  bool each = false;
  std::optional<std::uint32_t> count;
  // --log FILE: the session's log is appended to FILE.
  std::optional<std::string> logFile;
  // --device SELECTOR: the box's path or serial number; "all" (update-esc
  // --each only) runs a bench on every box at once. Empty: the one box.
  std::string device;
};

// The hint for a value given to --simulate as a separate word; empty when
// there was none.
std::string SimulateHint(const Options& options);

}  // namespace stelvane::session
