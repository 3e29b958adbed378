// detect --esc [--repair] / detect --box: what the poll finds.
#include "cli/Commands.h"
#include "session/Session.h"
#include "session/Target.h"
#include "ui/IdentityText.h"

namespace stelvane::cli {

using session::FindTarget;
using session::Session;

Status RunDetect(const Options& options, Console& console) {
  Session session(options, console);
  const bool esc = options.target == Target::Esc;
  if (!FindTarget(session, console, options, esc)) return session.Finish(Status::Failed);

  const CVXDlg& d = session.Dialog();
  if (esc && options.repair) {
    // A rescued ESC answers the bootloader request only; it has no version.
    console.Result("esc bootloader: answered");
  } else if (esc) {
    console.Result("esc version: " + d.EscVersionText());
  } else {
    console.Result("box version: " + (d.BoxVersionText().empty() ? "None" : d.BoxVersionText()));
    console.Result("device code: " + DeviceCodeText(d.BootInfo().deviceCode, DeviceCodeStyle::Named));
    console.Result("bootloader version: " +
                   FirmwareVersionText(d.BootInfo().fwVersionMajor, d.BootInfo().fwVersionMinor));
  }
  return session.Finish(Status::Ok);
}

}  // namespace stelvane::cli
