/*
 * Turns the desktop command line into a DesktopArgs and words whatever must be said before a
 * window opens. Parsing keeps a usage error as text in the result, and the first
 * AnswerBeforeWindow turns that, or a request for help or version, into an exit code and a
 * message. The second overload does the same for a simulator text refused while the Composition
 * was set up. An empty answer means the program may go on. Nothing here prints or exits; that is
 * left to the caller.
 */
#include "platform/desktop/DesktopArgs.h"

#include "link/SelectingBridge.h"
#include "platform/factory/BridgeOptions.h"
#include "sim/SimConfig.h"
#include "ui/Copyright.h"
#include "ui/MainWindow.h"

#ifndef STELVANE_VERSION
#define STELVANE_VERSION "unknown"
#endif

namespace stelvane {

// `args` must not include the program's name, which would be refused as an unknown argument. The
// first error ends parsing, while --help and --version do not, and a repeated option replaces the
// earlier one.
DesktopArgs ParseDesktopArgs(const std::vector<std::string>& args) {
  DesktopArgs o;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      o.help = true;
    } else if (a == "--version") {
      o.version = true;
    } else if (const OptionWord w = SplitOptionWord(a); w.name == kSimulateOption) {
      // A bare --simulate stores an empty string, which still differs from unset. The split is at
      // the first '=' only, so "--simulate=esc,latency=5" gives "esc,latency=5".
      o.simulate = w.value.value_or(std::string());
    } else if (w.name == kDeviceOption) {
      if (!w.value) {
        // The form with a space takes the next word, whatever it looks like; moving `i` on also
        // keeps that word from being parsed as an option.
        if (++i == args.size()) {
          o.error = std::string(kDeviceNeedsBox) + " (see --help)";
          return o;
        }
        o.device = args[i];
      } else {
        o.device = *w.value;
      }
      if (o.device.empty() || o.device == kEveryBox) {
        // A window shows one box.
        o.error = "--device needs one box's path or serial number, not '" + o.device + "' (see --help)";
        return o;
      }
    } else {
      o.error = "unknown argument '" + a + "' (see --help)";
      return o;
    }
  }
  return o;
}

namespace {

// "esc, no-esc, ...": the simulator's presets.
std::string PresetNames() {
  std::string names;
  for (const sim::SimPresetWord& p : sim::kSimPresets) names += (names.empty() ? "" : ", ") + std::string(p.name);
  return names;
}

}  // namespace

// Cutting the window title at its last space drops its last word; a title without a space would
// stay whole, because rfind then returns npos.
std::string DesktopHelpText(std::string_view program) {
  return "Usage: " + std::string(program) + " [--simulate[=PRESET[,KEY=VALUE...]]] [--device SELECTOR]\n" +
         "\n"
         "Opens the " + std::string(kWindowTitle.substr(0, kWindowTitle.rfind(' '))) +
         " window, which updates the firmware of the\n"
         "ESC and of the USB program box.\n"
         "\n"
         "  --simulate[=...]  run on the built-in simulator instead of a real box;\n"
         "                    the preset (" + PresetNames() + ") and keys\n"
         "                    are those of the command line's --simulate\n"
         "  --device SELECTOR the box to use, by its path (as `stelvane devices`\n"
         "                    shows it, e.g. 1-1.2) or its serial number; without\n"
         "                    it, the first box that opens\n"
         "  --help            show this help and exit\n"
         "  --version         show the version and exit\n";
}

std::string DesktopVersionText(std::string_view program) {
  return std::string(program) + " " + STELVANE_VERSION + "\n" + std::string(kCopyrightNotice) + "\n";
}

// The order decides what wins: an error comes before help, and help before version, so "--help
// --bogus" exits with 2 and the error text.
std::optional<EarlyAnswer> AnswerBeforeWindow(const DesktopArgs& args, std::string_view program) {
  if (!args.error.empty()) {
    return EarlyAnswer{kDesktopUsageExit, std::string(program) + ": " + args.error + "\n", true};
  }
  if (args.help) return EarlyAnswer{0, DesktopHelpText(program), false};
  if (args.version) return EarlyAnswer{0, DesktopVersionText(program), false};
  return std::nullopt;
}

// Only a bad request is answered here; any other problem, such as Unavailable, gives nullopt and
// is left to the caller.
std::optional<EarlyAnswer> AnswerBeforeWindow(const Composition& composition, std::string_view program) {
  if (composition.Problem() != BridgeProblem::BadRequest) return std::nullopt;
  return EarlyAnswer{kDesktopUsageExit, std::string(program) + ": " + composition.ProblemText() + "\n", true};
}

}  // namespace stelvane
