/*
 * Picks the update file for a version and hands out a private copy of it, made on the first
 * successful pick and reused afterwards. Copies are keyed by picked path, so versions that lead to
 * the same file share one. A failed attempt stores nothing, and the next call tries again.
 */
#include "session/HeldFolder.h"

#include "link/ShownText.h"
#include "session/FileCheck.h"
#include "esc_update/UpdateFolder.h"

namespace stelvane::session {

HeldFolder::Choice HeldFolder::For(std::string_view version) {
  Choice choice;
  const UpdateFilePick pick = PickUpdateFile(folder_, version);
  if (pick.path.empty()) {
    choice.error = pick.error;
    return choice;
  }
  choice.path = pick.path;
  if (const auto it = held_.find(pick.path); it != held_.end()) {
    choice.held = it->second.get();
    return choice;
  }
  // Checked as FILE itself would be, then copied and checked again: the copy
  // is what every ESC of this version receives.
  if (const FileReport report = CheckFile(pick.path, FileKind::UpdateFile); !report.refusal.empty()) {
    choice.error = report.refusal;
    return choice;
  }
  std::string error;
  std::unique_ptr<HeldFile> held = HeldFile::Take(pick.path, error);
  if (!held) {
    choice.error = "cannot keep a copy of " + ShownText(pick.path) + ": " + error;
    return choice;
  }
  if (!CheckFile(held->Path(), FileKind::UpdateFile).refusal.empty()) {
    choice.error = ShownText(pick.path) + " changed while it was being read";
    return choice;
  }
  // Taken before the move; the map then owns the copy, so the pointer lasts as long as this
  // HeldFolder.
  choice.held = held.get();
  held_.emplace(pick.path, std::move(held));
  return choice;
}

}  // namespace stelvane::session
