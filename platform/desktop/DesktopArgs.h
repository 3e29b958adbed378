#pragma once
// The desktop programs' command line (the Qt and the Win32 window): what it
// asks for, and what is said before any window exists.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/factory/Composition.h"

namespace stelvane {

// The desktop program's name, in its texts and its session log.
inline constexpr char kDesktopProgram[] = "stelvane-link";

struct DesktopArgs {
  std::optional<std::string> simulate;  // the text after --simulate, if given
  std::string device;                   // the box chosen with --device, if any
  bool help = false;
  bool version = false;
  std::string error;  // a usage error, said in plain words
};

DesktopArgs ParseDesktopArgs(const std::vector<std::string>& args);
std::string DesktopHelpText(std::string_view program);
std::string DesktopVersionText(std::string_view program);

inline constexpr int kDesktopUsageExit = 2;

// What a desktop program says before any window exists: its help, its
// version, or a usage error (an unknown argument, a malformed simulator text).
struct EarlyAnswer {
  int exitCode;
  std::string text;  // with its line end
  bool error;        // for the error stream
};
std::optional<EarlyAnswer> AnswerBeforeWindow(const DesktopArgs& args, std::string_view program);
// A malformed simulator text starts nothing, with or without a display.
std::optional<EarlyAnswer> AnswerBeforeWindow(const Composition& composition, std::string_view program);

}  // namespace stelvane
