// stelvane: the command-line front end. Errors become exit codes here and
// nowhere else.
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "ui/Copyright.h"
#include "log/LogFile.h"
#include "link/ShownText.h"
#include "log/SessionLog.h"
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
// log that cannot be written is a usage error and not a lost log. Should a
// write fail later (a full disk), standard error says so once and the log
// stops there; the session goes on and its outcome stands.
struct SessionLogFile {
  std::string path;
  std::unique_ptr<LogFile> file;
  SystemWallClock clock;
  std::unique_ptr<SessionLog> log;
  std::mutex lock;  // a bench on every box logs from each box's thread
  bool stopped = false;

  // `console` says it when the log stops, past any progress bar it draws.
  void Line(const std::string& line, Console& console) {
    const std::lock_guard<std::mutex> hold(lock);
    if (stopped) return;
    // Written line by line: a log must hold what happened up to a crash.
    if (std::string why; !file->Write(line + '\n', why)) {
      stopped = true;
      console.Message("stelvane", "the log " + ShownText(path) + " stopped here: " + why +
                                      "; the session goes on without it.");
    }
  }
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
  SessionLogFile logFile;
  if (options.logFile) {
    std::string why;
    logFile.path = *options.logFile;
    logFile.file = LogFile::Open(logFile.path, LogFile::Mode::Append, why);
    if (!logFile.file) {
      std::cerr << "stelvane: cannot write the log '" << ShownText(logFile.path) << "': " << why
                << "\nTry 'stelvane --help'.\n";
      return kExitUsage;
    }
    logFile.log = std::make_unique<SessionLog>(logFile.clock, HomeFolderFromEnvironment());
    logFile.log->AddSink([&logFile, &console](const std::string& line) { logFile.Line(line, console); });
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
