// stelvane: the command-line front end. Errors become exit codes here and
// nowhere else.
#include <iostream>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "app/Copyright.h"
#include "cli/Commands.h"

namespace stelvane::cli {

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

Status Dispatch(const Options& o, Console& console) {
  switch (o.command) {
    case Command::Help: {
      std::string text = HelpText(o.helpTopic);
      text.pop_back();  // Result ends the line itself
      console.Result(text);
      return Status::Ok;
    }
    case Command::Version:
      console.Result("stelvane " STELVANE_VERSION "\n" + std::string(kCopyrightNotice));
      return Status::Ok;
    case Command::Detect: return RunDetect(o, console);
    case Command::UpdateEsc:
    case Command::UpdateBox: return RunUpdate(o, console);
    case Command::Check: return RunCheck(o, console);
    case Command::Devices: return RunDevices(o, console);
  }
  return Status::Failed;
}

int Run(const std::vector<std::string_view>& args) {
  Options options;
  try {
    options = ParseOptions(args);
  } catch (const UsageError& e) {
    std::cerr << "stelvane: " << e.what() << "\nTry 'stelvane --help'.\n";
    return kExitUsage;
  }
  Console console(std::cout, std::cerr, options.quiet, isatty(STDERR_FILENO) != 0,
                  isatty(STDOUT_FILENO) != 0);
  try {
    return Dispatch(options, console) == Status::Ok ? kExitOk : kExitFailure;
  } catch (const UsageError& e) {
    // A --simulate text is read only when the bridge is made.
    std::cerr << "stelvane: " << e.what() << "\nTry 'stelvane --help'.\n";
    return kExitUsage;
  } catch (const Failure& e) {
    console.Error(e.what());
  } catch (const Interrupted&) {
    // Commands that write to a device say more; the others had nothing to
    // lose.
    console.Error("interrupted.");
  } catch (const std::exception& e) {
    console.Error(std::string("unexpected error: ") + e.what());
  }
  return kExitFailure;
}

}  // namespace

}  // namespace stelvane::cli

int main(int argc, char** argv) {
  return stelvane::cli::Run(std::vector<std::string_view>(argv + 1, argv + argc));
}
