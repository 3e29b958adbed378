#pragma once
// The parsed command line.
#include <optional>
#include <string>
#include <string_view>
#include <vector>


namespace stelvane::cli {

enum class Command { Help, Version, Detect, UpdateEsc, UpdateBox, Check, Devices };
enum class Target { None, Esc, Box };
enum class Answer { Ask, Yes, No };

struct Options {
  Command command = Command::Help;
  std::string file;  // update-esc, update-box, check
  Target target = Target::None;  // detect
  bool repair = false;
  Answer answer = Answer::Ask;
  bool quiet = false;
  bool trace = false;
  // Set when --simulate was given: the text of the world the built-in
  // simulator plays ("esc" when no value was given).
  std::optional<std::string> simulateText;
  double timeoutSeconds = 10.0;
};

// Throws UsageError, naming the offending word, for anything it cannot accept.
Options ParseOptions(const std::vector<std::string_view>& args);

// The --help text. Lists every command.
std::string_view HelpText();

}  // namespace stelvane::cli
