/*
 * Vets the FILE of an update and words the message for an update that was cut short. FileUsable
 * first asks IsUpdateFolder: a folder is only listed, while a single file is judged by CheckFile.
 * Throughout, `esc` chooses between the ESC and the program box.
 */
#include "session/Update.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "link/ShownText.h"
#include "session/FileCheck.h"
#include "esc_update/UpdateFile.h"
#include "esc_update/UpdateFolder.h"

namespace stelvane::session {

// The error_code overload reports failure without throwing, so a path that is missing or cannot be
// examined counts as no folder and goes on to the single file check.
bool IsUpdateFolder(const Options& options, bool esc) {
  std::error_code ec;
  return esc && std::filesystem::is_directory(options.file, ec);
}

bool FileUsable(const Options& options, Output& console, bool esc) {
  if (IsUpdateFolder(options, esc)) {
    // Which file each ESC gets is known only once it is identified; a folder
    // that holds none can be refused now.
    std::vector<std::string> names;
    std::string error;
    if (!ListUpdateFiles(options.file, names, error)) {
      console.Error(error);
      return false;
    }
    if (names.empty()) {
      console.Error("cannot use " + ShownText(options.file) + ": the folder holds no update file (*." +
                    kUpdateFileExt + ")");
      return false;
    }
    return true;
  }
  // The update reads the file as what it expects, whatever its name.
  const FileReport report = CheckFile(options.file, esc ? FileKind::UpdateFile : FileKind::HexImage);
  if (report.refusal.empty()) return true;
  std::string text = report.refusal;
  // An unset word, or one that differs from FILE, leaves the refusal without the hint.
  if (options.wordAfterSimulate && *options.wordAfterSimulate == options.file) {
    text += "\n" + SimulateHint(options);
  }
  console.Error(text);
  return false;
}

void ReportStopDuringUpdate(const Options& options, Output& console, bool esc, bool written,
                            const std::string& file) {
  if (!written) {
    console.Error(std::string("stopped before the ") + (esc ? "ESC" : "program box") +
                  " was written to; it keeps its firmware.");
  } else if (esc) {
    // An empty `file` falls back to FILE itself, so with a folder the caller has to pass the file
    // being written, or the command would name the folder.
    console.Error("stopped in the middle of the update: the ESC is probably left in its "
                  "bootloader, without working firmware. Recover it with:\n  stelvane update-esc " +
                  ShownText(file.empty() ? options.file : file) + " --repair");
  } else {
    console.Error("stopped in the middle of the update: the program box is probably left in its "
                  "bootloader, without valid firmware. Load the image again with:\n  stelvane "
                  "update-box " + ShownText(options.file));
  }
}

}  // namespace stelvane::session
