/*
 * Decides whether the chosen file suits the update and words the advice for an update cut short;
 * both functions only report to the console, leaving the exit status to the caller.
 */
#include "cli/Update.h"

#include "cli/FileCheck.h"

namespace stelvane::cli {

bool FileUsable(const Options& options, Console& console, bool esc) {
  // The update reads the file as what it expects, whatever its name.
  const FileReport report = CheckFile(options.file, esc ? FileKind::UpdateFile : FileKind::HexImage);
  if (report.refusal.empty()) return true;
  std::string text = report.refusal;
  // The hint joins the refusal only when the refused file name equals the word that followed the
  // simulate option.
  if (options.wordAfterSimulate && *options.wordAfterSimulate == options.file) {
    text += "\n" + SimulateHint(options);
  }
  console.Error(text);
  return false;
}

void ReportStopDuringUpdate(const Options& options, Console& console, bool esc, bool written) {
  if (!written) {
    console.Error(std::string("stopped before the ") + (esc ? "ESC" : "program box") +
                  " was written to; it keeps its firmware.");
  } else if (esc) {
    // --repair is needed because an ESC left in its bootloader answers only the bootloader
    // request, which PollEscBootloader sends in REPAIR MODE.
    console.Error("stopped in the middle of the update: the ESC is probably left in its "
                  "bootloader, without working firmware. Recover it with:\n  stelvane update-esc " +
                  options.file + " --repair");
  } else {
    console.Error("stopped in the middle of the update: the program box is probably left in its "
                  "bootloader, without valid firmware. Load the image again with:\n  stelvane "
                  "update-box " + options.file);
  }
}

}  // namespace stelvane::cli
