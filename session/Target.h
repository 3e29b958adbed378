#pragma once
// Waiting for the target of detect and the updates, as the poll finds it.
#include "session/Session.h"

namespace stelvane::session {

// Chooses the mode and runs poll ticks until the poll has found the ESC (in
// repair mode: its bootloader answered) or the box's bootloader, or --timeout
// passes; then reports that on the console and returns false.
bool FindTarget(Session& session, Output& console, const Options& options, bool esc);

}  // namespace stelvane::session
