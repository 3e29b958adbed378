/*
 * Turns the words of the command line into a checked Options value, and writes the help text from
 * the same table of commands. Parsing first sorts the words into positional ones and given options
 * without asking whether an option fits, because the command may stand after its options. Once the
 * command's rule is found, each option is applied against it, and the conditions that span several
 * options are checked last. Requests for help or the version return before that second stage. Bad
 * input leaves as a UsageError, with a hint about the simulate option added where there is one.
 */
#include "cli/Options.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>

#include "link/SelectingBridge.h"
#include "sim/SimConfig.h"
#include "session/Errors.h"

namespace stelvane::cli {

namespace {


// One command: how it is written, what it does, and the options that apply
// to it. The parser and the help text both read this table, so an option a
// command takes is always shown in its help.
struct CommandRule {
  std::string_view name;
  Command command;
  // Makes the first word after the command its FILE. Whatever positional word is left over after
  // that is refused as unexpected.
  bool takesFile;
  std::string_view synopsis;  // after "stelvane "
  std::string_view summary;   // the --help line(s), indented by the caller
  // Long names only: a short form such as -y has become --yes before it is looked up here.
  std::set<std::string_view> options;
};

// Built on the first call and kept until the program ends, so the pointers FindRule hands out stay
// valid.
const std::vector<CommandRule>& CommandRules() {
  static const std::vector<CommandRule> rules = {
      {"detect", Command::Detect, false, "detect --esc [--repair] | --box",
       "wait for an ESC and print its version (with --repair: an ESC\n"
       "left in its bootloader); with --box: the program box's version,\n"
       "device code and bootloader version",
       {"--esc", "--box", "--repair", "--quiet", "--log", "--trace", "--simulate", "--timeout", "--device"}},
      {"update-esc", Command::UpdateEsc, true, "update-esc FILE [--repair] [--each [--count N]]",
       "wait for an ESC, then write the update file FILE (*.vx) to it;\n"
       "FILE may be a folder: each ESC gets the one file in it that fits\n"
       "its version; with --each: one ESC after another, each unplugged\n"
       "after its update and the next plugged in; with --each --device\n"
       "all: such a bench on every box at once",
       {"--repair", "--each", "--count", "--quiet", "--log", "--trace", "--simulate", "--timeout",
        "--device"}},
      {"update-box", Command::UpdateBox, true, "update-box FILE [--yes | --no]",
       "wait for the program box, then load the hex image FILE into it;\n"
       "questions are answered by --yes or --no, else asked on a\n"
       "terminal, else answered No",
       {"--yes", "--no", "--quiet", "--log", "--trace", "--simulate", "--timeout", "--device"}},
      {"check", Command::Check, true, "check FILE",
       "check a hex image (*.hex) or an update file without a device:\n"
       "what the update would refuse, and why",
       {"--quiet"}},
      {"devices", Command::Devices, false, "devices",
       "list the bridge devices and whether each can be opened",
       {"--quiet", "--log", "--trace", "--simulate", "--device"}},
      {"doctor", Command::Doctor, false, "doctor",
       "check this machine for what keeps a program box from working:\n"
       "the USB library, each bridge device, the udev rule, where\n"
       "\"Firmware.cfg\" lives, the display; \"ok\" or the problem and\n"
       "its fix for each (exit 1 when something needs fixing)",
       {"--simulate"}},
      {"help", Command::Help, false, "help [COMMAND]", "show this text, or one command's usage", {}},
  };
  return rules;
}

struct OptionDoc {
  std::string_view name;  // the long name, as in CommandRule::options
  std::string_view shown;
  std::string_view text;
};

// The order here is the order in the help. --help and --version are in no command's set, so they
// show in the general help only. A new option needs an entry here, its name in the rules that take
// it and a branch in Apply; a name without a branch would be accepted and do nothing.
constexpr OptionDoc kOptionDocs[] = {
    {"--esc", "--esc", "detect: look for an ESC behind the program box"},
    {"--box", "--box", "detect: look for the program box itself"},
    {"--repair", "--repair", "look for an ESC left in its bootloader by a broken update\n"
                             "(it answers the bootloader request only)"},
    {"--each", "--each", "update-esc: update ESCs one after another, one line each:\n"
                         "\"esc N: VERSION updated\" or \"esc N: VERSION failed: REASON\";\n"
                         "last \"N updated, M failed\". Runs until --count ESCs or Ctrl-C;\n"
                         "its waits are unlimited unless --timeout is given"},
    {"--count", "--count N", "with --each: end after N ESCs"},
    {"--device", "--device SELECTOR", "the program box to use, by its path or serial number as\n"
                                      "`stelvane devices` shows them (needed when several are\n"
                                      "attached); update-esc --each --device all: a bench on\n"
                                      "every box at once, each line led by \"box PATH\""},
    {"--yes", "-y, --yes", "answer Yes to the box update's questions"},
    {"--no", "-n, --no", "answer No to the box update's questions"},
    {"--simulate", "--simulate[=PRESET[,KEY=VALUE...]]",
     "use the built-in simulator instead of a real box (see below);\n"
     "the value must be joined with '='"},
    {"--timeout", "--timeout SECONDS", "how long each wait for a device lasts (default 10)"},
    {"--trace", "--trace", "write every bridge call and its bytes to standard error"},
    {"--log", "--log FILE", "append the session's log to FILE: one line per event\n"
                            "(devices, versions, the file's SHA-256, each step of an\n"
                            "update, every message and answer), each with its UTC time;\n"
                            "attach it to a bug report"},
    {"--quiet", "-q, --quiet", "no progress and no notes; messages and results still appear"},
    {"--help", "-h, --help", "show this text; after a command: that command's usage"},
    {"--version", "--version", "show the program's version"},
};

// The simulator's words, from its own tables: each group of keys on a line
// of its own, the faults wrapped before the 80th column.
std::string SimulatorHelp() {
  // Eleven blanks, as wide as the heading "  presets  " and its fellows, so that continued lines
  // stand under the first word.
  constexpr std::string_view kIndent = "           ";
  std::string out =
      "Simulator (--simulate=PRESET[,KEY=VALUE...], e.g. --simulate=esc,latency=0):\n"
      "  presets  ";
  std::string presets;
  for (const sim::SimPresetWord& p : sim::kSimPresets) {
    if (!presets.empty()) presets += ", ";
    presets += std::string(p.name) + (p.about.empty() ? "" : " (" + std::string(p.about) + ")");
  }
  // The sentence takes two lines, the first up to the 73rd column.
  const std::size_t cut = presets.rfind(' ', 73 - kIndent.size());
  // The line break replaces the blank at `cut`. The split needs a blank among the first 63
  // characters of `presets`: without one, `cut` would be npos, `cut + 1` would wrap to 0 and the
  // whole text would appear twice.
  out += presets.substr(0, cut) + "\n" + std::string(kIndent) + presets.substr(cut + 1) + "\n";
  out += "  keys     ";
  bool first = true;
  for (const sim::SimKeyWord& k : sim::kSimKeys) {
    // A key with `group` set begins a new line, the others follow after two blanks. The first key
    // stays beside the heading whatever its `group` says.
    if (!first) out += k.group ? "\n" + std::string(kIndent) : std::string("  ");
    out += std::string(k.name) + "=" + std::string(k.value);
    first = false;
  }
  out += "\n  faults   ";
  // Characters already on the current line; the heading just written takes 11.
  std::size_t column = 11;
  first = true;
  for (const std::string_view name : sim::SimFaultNames()) {
    // The 1 is the blank before the name. A line may be exactly 80 characters long: at column 70 a
    // name of 9 still fits, one of 10 moves to the next line.
    if (!first && column + 1 + name.size() > 80) {
      out += "\n" + std::string(kIndent);
      column = kIndent.size();
    } else if (!first) {
      out += ' ';
      ++column;
    }
    out += name;
    column += name.size();
    first = false;
  }
  out +=
      " (NAME@N: at the N-th write the box receives)\n"
      "  escs=N serves N ESCs one after another for --each; esc-out then writes\n"
      "  PATH.1, PATH.2, ... boxes=N attaches N boxes; boxK.KEY=VALUE gives box K\n"
      "  its own value (e.g. box2.fault=unplug@40). Each key is described in the\n"
      "  simulator's README.\n";
  return out;
}

constexpr std::string_view kExitHelp =
    "Exit status: 0 success (found, updated, accepted; with --each: at least one ESC\n"
    "updated and none failed), 1 failure (a declined question, a time-out and an\n"
    "interruption included), 2 usage error.\n";

constexpr std::size_t kColumn = 28;

// `text` in the help's second column, after `left` in the first; a long
// `left` gets a line of its own.
void AddEntry(std::string& out, std::string_view left, std::string_view text) {
  std::string first = "  " + std::string(left);
  // At least one blank must part the columns. A `left` of 25 characters makes 27 with its indent
  // and still shares the line; one of 26 makes 28 and gets its own, and clearing `first` then
  // leaves the text's first line with blanks only.
  if (first.size() >= kColumn) {
    out += first + "\n";
    first.clear();
  }
  std::size_t start = 0;
  // `<=` lets the last line through although no '\n' ends it: `end` is then the text's size and
  // `start` passes it, which ends the loop. An empty text still gives one line, and a '\n' at the
  // end of `text` would add an empty one.
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    // Pads `left` on the first pass; later passes start from an empty string and get 28 blanks.
    first.resize(kColumn, ' ');
    out += first + std::string(text.substr(start, end - start)) + "\n";
    first.clear();
    start = end + 1;
  }
}

// Each line of `text` indented by two blanks.
std::string Indented(std::string_view text) {
  std::string out;
  std::size_t start = 0;
  // The same walk over lines as in AddEntry: "a\nb" becomes "  a\n  b\n".
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    out += "  " + std::string(text.substr(start, end - start)) + "\n";
    start = end + 1;
  }
  return out;
}

// The match is exact, and nullptr means there is no such command. The pointer leads into the
// static table, so callers don't own it.
const CommandRule* FindRule(std::string_view name) {
  const auto rule = std::find_if(CommandRules().begin(), CommandRules().end(),
                                 [&](const CommandRule& s) { return s.name == name; });
  return rule == CommandRules().end() ? nullptr : &*rule;
}

std::string Quoted(std::string_view word) { return "'" + std::string(word) + "'"; }

// The whole word must be a number: "1.5" passes, while "10s" stops strtod at the 's' and is
// refused. The isfinite test is needed for "nan", which neither comparison with 0 nor with 86400
// would catch.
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

std::uint32_t ParseCount(const std::string& text) {
  // Checked before strtoul because that also takes blanks and a sign, and would turn "-1" into a
  // huge number. At most 9 digits keep the value to 999999999, which fits 32 bits without
  // overflow.
  const bool digits =
      !text.empty() && text.size() <= 9 &&
      std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  // 0 stands for a malformed word as well as a written zero, so "abc" and "0" end in the same
  // error, and a returned count is at least 1.
  const unsigned long value = digits ? std::strtoul(text.c_str(), nullptr, 10) : 0;
  if (value == 0) throw UsageError("--count needs a number of ESCs from 1 on, not " + Quoted(text));
  return static_cast<std::uint32_t>(value);
}

// Short forms are matched as whole words, so "-qy" is not read as two options.
std::string_view LongName(std::string_view arg) {
  if (arg == "-q") return "--quiet";
  if (arg == "-h") return "--help";
  if (arg == "-y") return "--yes";
  if (arg == "-n") return "--no";
  return SplitOptionWord(arg).name;
}

// Options whose value may also stand in the next word.
bool TakesValueWord(std::string_view name) {
  // The simulate option is left out because it may stand without a value: the word after it could
  // just as well be the command.
  return name == "--timeout" || name == "--count" || name == "--log" || name == kDeviceOption;
}

// A lone "-" counts as a positional word.
bool IsOptionWord(std::string_view arg) { return arg.size() > 1 && arg[0] == '-'; }

// The views point into the caller's words or at literals, so a GivenOption must not outlive the
// arguments of ParseOptions.
struct GivenOption {
  std::string_view word;  // as written
  std::string_view name;  // long name
  // No value differs from an empty one: without a value ParseOptions takes the next word, while an
  // empty text is kept and refused in Apply.
  std::optional<std::string> value;
};

// Relies on ParseOptions for a value on each option that TakesValueWord names; the branches below
// dereference it unchecked. Repeating an option is allowed, and for one with a value the last one
// wins.
void Apply(const GivenOption& g, const CommandRule& rule, Options& o) {
  const std::string_view name = g.name;
  if (!rule.options.contains(name)) {
    // Tells a misplaced option from a misspelt one: "check FILE -y" reports that '--yes' does not
    // apply to check, while an option found in no command's set is quoted as it was typed.
    const bool known = std::any_of(CommandRules().begin(), CommandRules().end(),
                                   [&](const CommandRule& s) { return s.options.contains(name); });
    throw UsageError(known ? "option " + Quoted(name) + " does not apply to " + std::string(rule.name)
                           : "unknown option " + Quoted(g.word));
  }
  // The simulate option passes with or without a value; a switch such as --quiet must have none.
  if (g.value && name != kSimulateOption && !TakesValueWord(name)) {
    throw UsageError("option " + Quoted(name) + " takes no value");
  }
  if (name == "--esc" || name == "--box") {
    const Target t = name == "--esc" ? Target::Esc : Target::Box;
    // None means that neither was given yet, so "--esc --esc" passes and "--esc --box" fails in
    // either order.
    if (o.target != Target::None && o.target != t) throw UsageError("--esc and --box exclude each other");
    o.target = t;
  } else if (name == "--repair") {
    o.repair = true;
  } else if (name == "--each") {
    o.each = true;
  } else if (name == "--quiet") {
    o.quiet = true;
  } else if (name == "--trace") {
    o.trace = true;
  } else if (name == "--yes" || name == "--no") {
    const Answer a = name == "--yes" ? Answer::Yes : Answer::No;
    // Ask is the state before either option, so repeating the same answer is accepted.
    if (o.answer != Answer::Ask && o.answer != a) throw UsageError("--yes and --no exclude each other");
    o.answer = a;
  } else if (name == kSimulateOption) {
    // The bridge factory reads the text and names a malformed word.
    o.simulateText = g.value && !g.value->empty() ? *g.value : std::string("esc");
  } else if (name == "--timeout") {
    o.timeoutSeconds = ParseSeconds(*g.value);
    // Keeps a given time apart from the default one, even when both are 10: the waits of --each
    // are unlimited unless --timeout was given.
    o.timeoutGiven = true;
  } else if (name == "--count") {
    o.count = ParseCount(*g.value);
  } else if (name == "--log") {
    if (g.value->empty()) throw UsageError("--log needs a FILE");
    o.logFile = *g.value;
  } else if (name == kDeviceOption) {
    if (g.value->empty()) throw UsageError(std::string(kDeviceNeedsBox));
    o.device = *g.value;
  }
}

}  // namespace

// Each path ends the text with a line break, and the caller in Main.cpp removes the last character
// without looking, so keep it that way. An empty or unknown `command` gives the general help;
// ParseOptions has refused unknown topics by then.
std::string HelpText(std::string_view command) {
  std::string out;
  if (const CommandRule* rule = command.empty() ? nullptr : FindRule(command)) {
    out += "Usage: stelvane " + std::string(rule->synopsis) + (rule->options.empty() ? "" : " [OPTIONS]");
    out += "\n";
    out += Indented(rule->summary);
    if (!rule->options.empty()) {
      out += "\nOptions:\n";
      for (const OptionDoc& d : kOptionDocs) {
        // Walks kOptionDocs rather than the rule's set, which is sorted by name, to keep the order
        // of the general help.
        if (rule->options.contains(d.name)) AddEntry(out, d.shown, d.text);
      }
      if (rule->options.contains(kSimulateOption)) out += "\n" + SimulatorHelp();
    }
    return out;
  }
  out +=
      "Usage: stelvane COMMAND [OPTIONS]   (options may stand before or after the command)\n"
      "Updates the firmware of an ESC and of the USB program box that links it to this computer.\n"
      "\n"
      "Commands:\n";
  for (const CommandRule& rule : CommandRules()) AddEntry(out, rule.synopsis, rule.summary);
  out += "\nOptions:\n";
  for (const OptionDoc& d : kOptionDocs) AddEntry(out, d.shown, d.text);
  out += "\n" + SimulatorHelp() + "\n" + std::string(kExitHelp);
  return out;
}

Options ParseOptions(const std::vector<std::string_view>& args) {
  Options o;
  std::vector<std::string_view> positional;
  std::vector<GivenOption> given;
  // Set by "--": later words are positional even with a leading dash, so a FILE named "-a.hex" can
  // be given.
  bool optionsEnded = false;
  bool help = false;
  bool version = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (optionsEnded || !IsOptionWord(arg)) {
      // A word after a bare --simulate may be a preset that should have been joined with '=', or
      // simply the command, as in "--simulate detect --esc". It can't be refused here, so it stays
      // positional and is also remembered for the hint.
      const bool afterBareSimulate = i > 0 && args[i - 1] == "--simulate" && !optionsEnded;
      if (afterBareSimulate && !o.wordAfterSimulate) o.wordAfterSimulate = std::string(arg);
      positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    GivenOption g{arg, LongName(arg), SplitOptionWord(arg).value};
    // Help and version requests are only noted here, and never reach Apply, which would refuse
    // them as being in no rule.
    if (g.name == "--help") {
      help = true;
      continue;
    }
    if (g.name == "--version") {
      version = true;
      continue;
    }
    if (TakesValueWord(g.name) && !g.value) {
      // Thrown before help is considered and outside the try block below, so "--help --timeout" is
      // an error, and no simulate hint is added.
      if (i + 1 >= args.size()) {
        if (g.name == kDeviceOption) throw UsageError(std::string(kDeviceNeedsBox));
        throw UsageError(std::string(g.name) + (g.name == "--count" ? " needs a number of ESCs"
                                                : g.name == "--log" ? " needs a FILE"
                                                                    : " needs a number of seconds"));
      }
      // The next word is taken as it is, even with a leading dash: in "--timeout --quiet" the
      // second word becomes the seconds, which ParseSeconds then refuses. Advancing `i` keeps it
      // from being read again as an option.
      g.value = std::string(args[++i]);
    }
    given.push_back(g);
  }

  // "help COMMAND", "COMMAND --help" and "--help COMMAND" all show one
  // command's usage.
  if (help || (!positional.empty() && positional[0] == "help")) {
    o.command = Command::Help;
    // The topic follows the word "help", or is the first word when --help was used: index 1 in
    // "help check", 0 in "check --help". With no word at that index helpTopic keeps its initial
    // value and no single command is chosen.
    std::size_t topic = !positional.empty() && positional[0] == "help" ? 1 : 0;
    if (topic < positional.size()) {
      const CommandRule* rule = FindRule(positional[topic]);
      if (rule == nullptr) throw UsageError("unknown command " + Quoted(positional[topic]));
      o.helpTopic = std::string(rule->name);
    }
    // Returns without applying the given options, so "check --yes --help" shows the usage of check
    // instead of an error.
    return o;
  }
  // Comes after the help test, so help wins when both are asked for.
  if (version) {
    o.command = Command::Version;
    return o;
  }
  // Covers the checks down to the end so that an error from any of them can get the hint.
  try {
    if (positional.empty()) throw UsageError("no command given");
    const CommandRule* rule = FindRule(positional[0]);
    if (rule == nullptr) throw UsageError("unknown command " + Quoted(positional[0]));
    o.command = rule->command;
    // With the command gone, the first remaining word is the FILE, if the command takes one.
    positional.erase(positional.begin());
    // Options are applied in the order written and before FILE is looked at, so a wrong option is
    // reported ahead of a missing FILE.
    for (const GivenOption& g : given) Apply(g, *rule, o);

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
    // ParseCount never gives 0, so a count that tests true is one that was given.
    if (o.count && !o.each) throw UsageError("--count goes with --each only");
    if (o.device == kEveryBox) {
      // Other commands take --device as well, so their rules let "all" through and it has to be
      // refused here.
      if (o.command != Command::UpdateEsc || !o.each) {
        throw UsageError("--device all goes with update-esc --each only");
      }
      // Repair mode looks for one ESC left in its bootloader, on one box.
      if (o.repair) throw UsageError("--repair takes one box: choose it with --device PATH|SERIAL, not all");
      // The trace of several boxes at once would be one stream of mixed calls.
      if (o.trace) throw UsageError("--trace takes one box: choose it with --device PATH|SERIAL, not all");
    }
  } catch (const UsageError& e) {
    // `o` holds whatever was filled in before the error, including the word remembered after a
    // bare --simulate.
    const std::string hint = SimulateHint(o);
    // Without a hint the caught error goes on unchanged; otherwise a new one carries both texts,
    // the hint on its own line.
    if (hint.empty()) throw;
    throw UsageError(std::string(e.what()) + "\n" + hint);
  }
  return o;
}

}  // namespace stelvane::cli
