#include "session/Target.h"

#include <cstdio>

namespace stelvane::session {

bool FindTarget(Session& session, Output& console, const Options& options, bool esc) {
  CVXDlg& d = session.Dialog();
  std::string what = esc ? (options.repair ? "an ESC bootloader" : "an ESC") : "the program box";
  // A box chosen by --device that is not there is waited for as any absent
  // box, and every note on the wait names it.
  if (!options.device.empty()) what += (esc ? " on box " : " ") + options.device;
  // Said before the mode is chosen: choosing it runs the first poll, which
  // may already wait on the device.
  console.Note("Looking for " + what + " (up to " + Seconds(options.timeoutSeconds) + ")...");
  session.SetWaitingFor(what);
  session.Start();
  session.ChooseMode(esc, options.repair);
  const std::int32_t wanted = esc ? TARGET_ESC : TARGET_BOX_BOOTLOADER;
  const bool found = session.WaitFor([&] { return d.Target() == wanted; });
  session.SetWaitingFor({});
  if (found) return true;
  if (!d.UsbConnected()) {
    // A box that is there but may not be opened needs another remedy than
    // one that is not there.
    std::string problem = session.Connection().AccessProblem();
    if (problem.empty() && !options.device.empty()) {
      problem = "no program box " + options.device + " (--device) is connected. `stelvane devices` "
                "lists the boxes attached.";
    } else if (problem.empty()) {
      problem = "no program box is connected.";
      if (!session.Connection().Simulated()) {
        problem += " Plug it in, or use --simulate to try the built-in simulator.";
      }
    }
    console.Error(problem);
  } else {
    console.Error("no answer from " + what + " within " + Seconds(options.timeoutSeconds) + ".");
  }
  return false;
}

}  // namespace stelvane::session
