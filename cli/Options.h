#pragma once
// The command line's words read into what the run is asked to do, and the
// help that describes them.
#include <string>
#include <string_view>
#include <vector>

#include "session/Errors.h"
#include "session/Options.h"

namespace stelvane::cli {

using session::Answer;
using session::Command;
using session::Options;
using session::SimulateHint;
using session::Target;
using session::UsageError;

// Throws UsageError, naming the offending word, for anything it cannot accept.
Options ParseOptions(const std::vector<std::string_view>& args);

// The --help text: every command, option and the simulator's words. With a
// command's name: that command's usage and the options that apply to it.
std::string HelpText(std::string_view command = {});

}  // namespace stelvane::cli
