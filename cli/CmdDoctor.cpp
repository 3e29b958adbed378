// doctor: each finding of the machine's checks as "ok" or "PROBLEM" and its
// fix, one line each; exit 1 when something needs fixing.
#include "cli/Commands.h"
#include "session/Doctor.h"

namespace stelvane::cli {

Status RunDoctor(const Options& options, Console& console) {
  const session::DoctorReport report = session::RunDoctorChecks(options);
  bool allOk = true;
  for (const session::Finding& f : report.findings) {
    console.Result((f.ok ? "ok       " : "PROBLEM  ") + f.topic + ": " + f.text);
    if (!f.ok) {
      console.Result("         fix: " + f.fix);
      allOk = false;
    }
  }
  if (report.finishFailed) console.Error(report.finishError);
  return allOk ? Status::Ok : Status::Failed;
}

}  // namespace stelvane::cli
