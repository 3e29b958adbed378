#pragma once
// What keeps a program box from working on this machine: the USB library,
// each bridge device, the udev rule, where "Firmware.cfg" lives, the display.
#include <string>
#include <vector>

#include "port/BridgeBackend.h"
#include "session/Errors.h"
#include "session/Options.h"

namespace stelvane::session {

using Finding = BridgeFinding;

struct DoctorReport {
  std::vector<Finding> findings;  // in the order they are to be shown
  // The bridge's ending (the simulator's dumps) failed, for this reason.
  bool finishFailed = false;
  std::string finishError;
};

// Runs every check on the bridge the options ask for (the simulator with
// --simulate). Throws UsageError for a malformed --simulate text.
DoctorReport RunDoctorChecks(const Options& options);

}  // namespace stelvane::session
