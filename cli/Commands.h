#pragma once
// One function per command, each in its own file: each reads its options,
// runs the session's engine and prints what it found.
#include "cli/Console.h"
#include "cli/Options.h"
#include "session/Errors.h"

namespace stelvane::cli {

using session::Failure;
using session::Interrupted;
using session::Status;

Status RunDetect(const Options& options, Console& console);
Status RunUpdate(const Options& options, Console& console);  // update-esc and update-box
Status RunCheck(const Options& options, Console& console);
Status RunDevices(const Options& options, Console& console);
Status RunDoctor(const Options& options, Console& console);

}  // namespace stelvane::cli
