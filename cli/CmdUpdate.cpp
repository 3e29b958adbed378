// update-esc FILE / update-box FILE: SELECT pressed on the first tick that
// found the target, with FILE as the file dialog's answer (for a folder, the
// file in it that fits the ESC's version).
#include "port/Controls.h"
#include "link/ShownText.h"
#include "cli/Commands.h"
#include "session/FileCheck.h"
#include "session/Session.h"
#include "session/Target.h"
#include "session/Update.h"
#include "session/Bench.h"
#include "esc_update/UpdateFolder.h"

namespace stelvane::cli {

using session::CheckFile;
using session::FileKind;
using session::FileReport;
using session::FileUsable;
using session::FindTarget;
using session::IsUpdateFolder;
using session::ReportStopDuringUpdate;
using session::RunBench;
using session::Session;

Status RunUpdate(const Options& options, Console& console) {
  if (options.each) return RunBench(options, console);
  Session session(options, console);
  const bool esc = options.command == Command::UpdateEsc;
  // The file first: a bad one is refused before the device is looked for.
  if (!FileUsable(options, console, esc)) return session.Finish(Status::Failed);

  bool selected = false;
  std::uint64_t writesBefore = 0;
  std::string file = options.file;  // a folder's: the file picked for the ESC
  try {
    if (!FindTarget(session, console, options, esc)) return session.Finish(Status::Failed);

    CVXDlg& d = session.Dialog();
    HeadlessWindow& w = session.Window();
    if (IsUpdateFolder(options, esc)) {
      // The ESC is identified now: its file is picked and checked as FILE
      // itself would have been before the wait.
      const UpdateFilePick pick = PickUpdateFile(options.file, d.EscVersionText());
      if (pick.path.empty()) {
        console.Error(pick.error);
        return session.Finish(Status::Failed);
      }
      if (const FileReport report = CheckFile(pick.path, FileKind::UpdateFile); !report.refusal.empty()) {
        console.Error(report.refusal);
        return session.Finish(Status::Failed);
      }
      file = pick.path;
    }
    console.Note("Writing " + ShownText(file) + " to the " + (esc ? "ESC" : "program box") + "...");
    w.fileAnswers.push_back(file);
    // A posted click is handled before the next tick, and the whole update
    // runs inside its handler; the controller records how it ended.
    writesBefore = session.DeviceWrites();
    selected = true;
    w.PostCommand(IDC_SELECT);
    const bool ended = session.WaitFor([&] { return d.LastOutcome() != UpdateOutcome::None; });
    if (!ended) {
      console.Error("the update did not start: SELECT was not taken.");
      return session.Finish(Status::Failed);
    }
    if (d.LastOutcome() != UpdateOutcome::Succeeded) return session.Finish(Status::Failed);
    // The success text is the bar's, shown on standard output also with --quiet.
    console.Result(d.Progress().Text());
    return session.Finish(Status::Ok);
  } catch (const Interrupted&) {
    session.ShowBar();
    if (selected) {
      ReportStopDuringUpdate(options, console, esc, session.DeviceWrites() > writesBefore, file);
    } else {
      console.Error("interrupted.");
    }
    return session.Finish(Status::Failed);
  }
}

}  // namespace stelvane::cli
