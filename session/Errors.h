#pragma once
// How a command ends. Commands return Status for endings they have already
// reported (a message box of the controller, a time-out); they throw
// UsageError or Failure for the program's own refusals. Main turns all of them
// into exit codes, and nothing else does.
#include <stdexcept>
#include <string>

namespace stelvane::session {

enum class Status {
  Ok,      // success, found, accepted
  Failed,  // already reported on standard error
};

// The command line itself is wrong (exit 2).
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The program cannot do what was asked (exit 1); Main prints the text.
struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Ctrl-C or SIGTERM asked to stop at once. Thrown from the session's clock,
// so that it leaves any wait, also one deep inside the controller; commands
// catch it to say what state the device was left in. Not a std::exception, so
// that no general handler takes it for an error.
struct Interrupted {};

}  // namespace stelvane::session
