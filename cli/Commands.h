#pragma once
// One function per command, each in its own file.
#include "cli/Console.h"
#include "cli/Errors.h"
#include "cli/Options.h"

namespace stelvane::cli {

Status RunDetect(const Options& options, Console& console);
Status RunUpdate(const Options& options, Console& console);  // update-esc and update-box
Status RunBench(const Options& options, Console& console);   // update-esc --each
Status RunCheck(const Options& options, Console& console);
Status RunDevices(const Options& options, Console& console);
Status RunDoctor(const Options& options, Console& console);

}  // namespace stelvane::cli
