// stelvane: the command-line front end. Errors become exit codes here and
// nowhere else.
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "app/Copyright.h"
#include "app/SessionLog.h"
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
    case Command::Doctor: return RunDoctor(o, console);
  }
  return Status::Failed;
}

// The --log file, opened for appending before anything starts, so that a
// log that cannot be written is a usage error and not a lost log.
struct LogFile {
  std::ofstream out;
  SystemWallClock clock;
  std::unique_ptr<SessionLog> log;
};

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
  LogFile logFile;
  if (options.logFile) {
    logFile.out.open(*options.logFile, std::ios::app);
    if (!logFile.out) {
      std::cerr << "stelvane: cannot write the log '" << *options.logFile << "': " << std::strerror(errno)
                << "\nTry 'stelvane --help'.\n";
      return kExitUsage;
    }
    logFile.log = std::make_unique<SessionLog>(logFile.clock, HomeFolderFromEnvironment());
    // Flushed line by line: a log must hold what happened up to a crash.
    logFile.log->AddSink([&out = logFile.out](const std::string& line) { out << line << '\n' << std::flush; });
    console.SetLog(logFile.log.get());
    std::string command = "command line: stelvane";
    for (const std::string_view a : args) command += " " + std::string(a);
    logFile.log->Event(command);
  }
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
