// detect --esc [--repair] / detect --box: what the poll finds.
#include "cli/Commands.h"
#include "cli/Format.h"
#include "cli/Session.h"
#include "cli/Target.h"

namespace stelvane::cli {

Status RunDetect(const Options& options, Console& console) {
  Session session(options, console);
  const bool esc = options.target == Target::Esc;
  if (!FindTarget(session, console, options, esc)) return session.Finish(Status::Failed);

  const CVXDlg& d = session.Dialog();
  if (esc && options.repair) {
    // A rescued ESC answers the bootloader request only; it has no version.
    console.Result("esc bootloader: answered");
  } else if (esc) {
    console.Result("esc version: " + d.m_strVersion);
  } else {
    console.Result("box version: " + (d.m_strBoxVersion.empty() ? "None" : d.m_strBoxVersion));
    console.Result("device code: " + DeviceCodeText(d.m_blInfo.deviceCode));
    console.Result("bootloader version: " +
                   FirmwareVersionText(d.m_blInfo.fwVersionMajor, d.m_blInfo.fwVersionMinor));
  }
  return session.Finish(Status::Ok);
}

}  // namespace stelvane::cli
