#pragma once
// What the single update and the bench of ESCs share.
#include "session/Output.h"
#include "session/Options.h"
#include "session/Session.h"

namespace stelvane::session {

// FILE of update-esc names a folder of update files: each ESC is updated
// with the one whose name fits its version.
bool IsUpdateFolder(const Options& options, bool esc);

// Checks the update's file before any device is waited for (a folder: that it
// can be read); on a refusal says why (with the --simulate hint when the file
// may be its value) and returns false.
bool FileUsable(const Options& options, Output& console, bool esc);

// After Ctrl-C stopped an update at once: what state the device is probably
// in, and the command that recovers it. `written`: the device was written to
// since the update began. `file`: the file being written, when FILE is a
// folder.
void ReportStopDuringUpdate(const Options& options, Output& console, bool esc, bool written,
                            const std::string& file = {});

}  // namespace stelvane::session
