#include "cli/Options.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>

#include "cli/Errors.h"

namespace stelvane::cli {

namespace {

constexpr std::string_view kHelp =
    "Usage: stelvane COMMAND [OPTIONS]\n"
    "Updates the firmware of an ESC and of the USB program box that links it to this computer.\n"
    "\n"
    "Commands:\n"
    "  detect --esc [--repair]   wait for an ESC and print its version (with --repair: an ESC\n"
    "                            left in its bootloader)\n"
    "  detect --box              wait for the program box and print its version, device code\n"
    "                            and bootloader version\n"
    "  update-esc FILE [--repair]\n"
    "                            wait for an ESC, then write the update file FILE (*.vx) to it\n"
    "  update-box FILE [--yes | --no]\n"
    "                            wait for the program box, then load the hex image FILE into it;\n"
    "                            questions are answered by --yes or --no, else asked on a\n"
    "                            terminal, else answered No\n"
    "  check FILE                check a hex image (*.hex) or an update file without a device\n"
    "  devices                   list the bridge devices and whether each can be opened\n"
    "\n"
    "Options:\n"
    "  --simulate[=PRESET[,KEY=VALUE...]]\n"
    "                            use the built-in simulator instead of a real box; presets:\n"
    "                            esc (default), no-esc, old-box, flaky\n"
    "  --timeout SECONDS         how long detect and the updates wait for the target (default 10)\n"
    "  --trace                   write every bridge call and its bytes to standard error\n"
    "  -q, --quiet               no progress and no notes; messages and results still appear\n"
    "  -h, --help                show this text\n"
    "  --version                 show the program's version\n"
    "\n"
    "Exit status: 0 success (found, updated, accepted), 1 failure (a declined question\n"
    "included), 2 usage error.\n";

struct CommandRule {
  std::string_view name;
  Command command;
  bool takesFile;
  std::set<std::string_view> options;
};

const std::vector<CommandRule>& CommandRules() {
  static const std::vector<CommandRule> rules = {
      {"detect", Command::Detect, false,
       {"--esc", "--box", "--repair", "--quiet", "--trace", "--simulate", "--timeout"}},
      {"update-esc", Command::UpdateEsc, true,
       {"--repair", "--quiet", "--trace", "--simulate", "--timeout"}},
      {"update-box", Command::UpdateBox, true,
       {"--yes", "--no", "--quiet", "--trace", "--simulate", "--timeout"}},
      {"check", Command::Check, true, {"--quiet"}},
      {"devices", Command::Devices, false, {"--quiet", "--trace", "--simulate"}},
  };
  return rules;
}

std::string Quoted(std::string_view word) { return "'" + std::string(word) + "'"; }

double ParseSeconds(const std::string& text) {
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // The wait is counted in 32-bit milliseconds; a day is far inside that.
  if (text.empty() || *end != '\0' || !std::isfinite(value) || value <= 0 || value > 86400) {
    throw UsageError("--timeout needs a number of seconds from above 0 to 86400, not " +
                     Quoted(text));
  }
  return value;
}

std::string_view LongName(std::string_view arg) {
  if (arg == "-q") return "--quiet";
  if (arg == "-h") return "--help";
  if (arg == "-y") return "--yes";
  if (arg == "-n") return "--no";
  return arg.substr(0, arg.find('='));
}

}  // namespace

std::string_view HelpText() { return kHelp; }

Options ParseOptions(const std::vector<std::string_view>& args) {
  Options o;
  for (const auto a : args) {
    if (a == "--") break;
    if (a == "--help" || a == "-h") return o;
  }
  for (const auto a : args) {
    if (a == "--") break;
    if (a == "--version") {
      o.command = Command::Version;
      return o;
    }
  }
  if (args.empty()) throw UsageError("no command given");

  const auto rule = std::find_if(CommandRules().begin(), CommandRules().end(),
                                 [&](const CommandRule& s) { return s.name == args[0]; });
  if (rule == CommandRules().end()) throw UsageError("unknown command " + Quoted(args[0]));
  o.command = rule->command;

  std::vector<std::string_view> positional;
  bool optionsEnded = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
      positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    const std::string_view name = LongName(arg);
    const bool hasValue = arg.find('=') != std::string_view::npos;
    const std::string_view value = hasValue ? arg.substr(arg.find('=') + 1) : std::string_view();
    if (!rule->options.contains(name)) {
      const bool known = std::any_of(CommandRules().begin(), CommandRules().end(),
                                     [&](const CommandRule& s) { return s.options.contains(name); });
      throw UsageError(known ? "option " + Quoted(name) + " does not apply to " +
                                   std::string(rule->name)
                             : "unknown option " + Quoted(arg));
    }
    if (hasValue && name != "--simulate" && name != "--timeout") {
      throw UsageError("option " + Quoted(name) + " takes no value");
    }
    if (name == "--esc" || name == "--box") {
      const Target t = name == "--esc" ? Target::Esc : Target::Box;
      if (o.target != Target::None && o.target != t) {
        throw UsageError("--esc and --box exclude each other");
      }
      o.target = t;
    } else if (name == "--repair") o.repair = true;
    else if (name == "--quiet") o.quiet = true;
    else if (name == "--trace") o.trace = true;
    else if (name == "--yes" || name == "--no") {
      const Answer a = name == "--yes" ? Answer::Yes : Answer::No;
      if (o.answer != Answer::Ask && o.answer != a) throw UsageError("--yes and --no exclude each other");
      o.answer = a;
    } else if (name == "--simulate") {
      // The value must be joined by '=': a separate word would be taken for
      // FILE. The bridge factory reads the text and names a malformed word.
      o.simulateText = std::string(value.empty() ? "esc" : value);
    } else if (name == "--timeout") {
      std::string text(value);
      if (!hasValue) {
        if (i + 1 >= args.size()) throw UsageError("--timeout needs a number of seconds");
        text = std::string(args[++i]);
      }
      o.timeoutSeconds = ParseSeconds(text);
    }
  }

  if (rule->takesFile) {
    if (positional.empty()) throw UsageError(std::string(rule->name) + " needs a FILE");
    o.file = std::string(positional[0]);
    positional.erase(positional.begin());
  }
  if (!positional.empty()) throw UsageError("unexpected argument " + Quoted(positional[0]));
  if (o.command == Command::Detect) {
    if (o.target == Target::None) throw UsageError("detect needs --esc or --box");
    if (o.repair && o.target != Target::Esc) throw UsageError("--repair goes with --esc only");
  }
  return o;
}

}  // namespace stelvane::cli
