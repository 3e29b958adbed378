// update-esc FILE --each [--count N]: a bench of ESCs, updated one after
// another with the same file, or each with the file of the folder FILE that
// fits its version. Each goes through the single update's path: the poll
// identifies it, SELECT runs the update with its version check.
#include <cstdio>
#include <filesystem>
#include <memory>

#include "app/Controls.h"
#include "cli/Commands.h"
#include "cli/FileCheck.h"
#include "cli/HeldFile.h"
#include "cli/HeldFolder.h"
#include "cli/Session.h"
#include "cli/Update.h"

namespace stelvane::cli {

namespace {

std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

std::string Seconds(double s) {
  char text[32];
  std::snprintf(text, sizeof text, "%g s", s);
  return text;
}

// The first line of the last message box shown since `shownBefore` of them.
std::string FailureReason(HeadlessWindow& w, std::size_t shownBefore) {
  const auto& shown = w.Messages();
  for (std::size_t i = shown.size(); i > shownBefore; --i) {
    if (shown[i - 1].buttons == MbButtons::Ok) return FirstLine(shown[i - 1].text);
  }
  return "the update did not start";
}

}  // namespace

Status RunBench(const Options& options, Console& console) {
  Session session(options, console);
  if (!FileUsable(options, console, true)) return session.Finish(Status::Failed);
  // FILE may be a folder: each ESC then gets the file that fits its version,
  // held as FILE itself is.
  const bool folder = IsUpdateFolder(options, true);
  HeldFolder heldFolder(options.file);
  // Every ESC is written from a private copy of the file, checked once: a
  // file changed or replaced while the bench runs reaches none of them.
  std::unique_ptr<HeldFile> held;
  if (!folder) {
    std::string error;
    held = HeldFile::Take(options.file, error);
    if (!held) {
      console.Error("cannot keep a copy of " + options.file + ": " + error);
      return session.Finish(Status::Failed);
    }
    if (!CheckFile(held->Path(), FileKind::UpdateFile).refusal.empty()) {
      console.Error(options.file + " changed while it was being read; try again.");
      return session.Finish(Status::Failed);
    }
  }

  CVXDlg& d = session.Dialog();
  HeadlessWindow& w = session.Window();
  // A bench waits for people plugging ESCs in and out: only a --timeout
  // given on purpose limits each wait.
  const bool unlimited = !options.timeoutGiven;
  std::uint32_t updated = 0;
  std::uint32_t failed = 0;
  bool complete = false;  // --count reached (or, without it, never)
  std::uint32_t n = 0;
  bool inUpdate = false;
  std::string line;  // "esc N: VERSION" of the ESC being updated
  std::string file;  // what it is being written from
  std::uint64_t writesBefore = 0;

  try {
    while (true) {
      ++n;
      const std::string esc = "ESC " + std::to_string(n);
      console.Note(n == 1 ? "Looking for " + esc + "..." : "Plug in " + esc + "...");
      session.SetWaitingFor(esc);
      // Choosing the mode runs the first poll at once.
      if (n == 1) {
        session.Start();
        session.ChooseMode(true, options.repair);
      }
      if (!session.WaitFor([&] { return d.Target() == TARGET_ESC; }, unlimited)) {
        if (!w.Destroyed()) console.Error("no " + esc + " within " + Seconds(options.timeoutSeconds) + ".");
        break;
      }
      session.SetWaitingFor({});
      const std::string version = options.repair ? "bootloader" : d.EscVersionText();
      line = "esc " + std::to_string(n) + ": " + version;
      file = options.file;
      const HeldFile* source = held.get();
      std::string unusable;
      if (folder) {
        const HeldFolder::Choice choice = heldFolder.For(d.EscVersionText());
        file = choice.path;
        source = choice.held;
        unusable = choice.error;
        if (!file.empty()) line += " (" + std::filesystem::path(file).filename().string() + ")";
      }
      if (source == nullptr) {
        ++failed;
        console.Result(line + " failed: " + unusable);
      } else {
        console.Note("Writing " + file + " to " + esc + " (" + version + ")...");

        // The click is handled at once, and the whole update runs inside it.
        const std::size_t shownBefore = w.Messages().size();
        w.fileAnswers.assign(1, source->Path());
        writesBefore = session.DeviceWrites();
        inUpdate = true;
        d.OnCommand(IDC_SELECT);
        inUpdate = false;
        session.ShowBar();
        if (d.LastOutcome() == UpdateOutcome::Succeeded) {
          ++updated;
          console.Result(line + " updated");
        } else {
          ++failed;
          console.Result(line + " failed: " + FailureReason(w, shownBefore));
        }
      }
      if (options.count && n >= *options.count) {
        complete = true;
        break;
      }
      // Ctrl-C during that update let it finish; the bench ends with it.
      if (session.EndingAsked()) break;

      // An ESC still plugged in after its update is never updated again: the
      // next is awaited only once the poll has positively found none for
      // long enough that a glitch or the ESC's restart cannot pass for it.
      session.Absence().Restart();
      console.Note("Unplug " + esc + ".");
      session.SetWaitingFor(esc + " to be unplugged");
      if (!session.WaitFor([&] { return session.Absence().Gone(); }, unlimited)) {
        if (!w.Destroyed()) {
          console.Error(esc + " was not unplugged within " + Seconds(options.timeoutSeconds) + ".");
        }
        break;
      }
    }
  } catch (const Interrupted&) {
    session.ShowBar();
    if (inUpdate) {
      ++failed;
      console.Result(line + " failed: interrupted");
      ReportStopDuringUpdate(options, console, true, session.DeviceWrites() > writesBefore, file);
    } else {
      console.Note("interrupted.");
    }
  }
  console.Result(std::to_string(updated) + " updated, " + std::to_string(failed) + " failed");
  // With --count the bench was asked for that many ESCs.
  const bool ok = updated > 0 && failed == 0 && (complete || !options.count);
  return session.Finish(ok ? Status::Ok : Status::Failed);
}

}  // namespace stelvane::cli
