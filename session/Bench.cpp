// update-esc FILE --each [--count N]: a bench of ESCs, updated one after
// another with the same file, or each with the file of the folder FILE that
// fits its version. Each goes through the single update's path: the poll
// identifies it, SELECT runs the update with its version check.
#include <cstdio>
#include <filesystem>
#include <memory>

#include "port/Controls.h"
#include "link/ShownText.h"
#include "session/Bench.h"
#include "session/FileCheck.h"
#include "session/Session.h"
#include "session/Update.h"

namespace stelvane::session {

namespace {

std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// The first line of the last message box shown since `shownBefore` of them.
std::string FailureReason(HeadlessWindow& w, std::size_t shownBefore) {
  const auto& shown = w.Messages();
  for (std::size_t i = shown.size(); i > shownBefore; --i) {
    if (shown[i - 1].buttons == MbButtons::Ok) return FirstLine(shown[i - 1].text);
  }
  return "the update did not start";
}

}  // namespace

std::unique_ptr<BenchFiles> BenchFiles::Hold(const Options& options, Output& console) {
  if (!FileUsable(options, console, true)) return nullptr;
  // FILE may be a folder: each ESC then gets the file that fits its version,
  // held as FILE itself is.
  auto files = std::unique_ptr<BenchFiles>(new BenchFiles(options));
  files->folder_ = IsUpdateFolder(options, true);
  if (files->folder_) return files;
  // Every ESC is written from a private copy of the file, checked once: a
  // file changed or replaced while the bench runs reaches none of them.
  std::string error;
  files->held_ = HeldFile::Take(options.file, error);
  if (!files->held_) {
    console.Error("cannot keep a copy of " + ShownText(options.file) + ": " + error);
    return nullptr;
  }
  if (!CheckFile(files->held_->Path(), FileKind::UpdateFile).refusal.empty()) {
    console.Error(ShownText(options.file) + " changed while it was being read; try again.");
    return nullptr;
  }
  return files;
}

BenchFiles::Pick BenchFiles::For(std::string_view version) {
  if (!folder_) return {held_.get(), options_.file, {}};
  // The boxes of a bench on every box pick from one folder.
  const std::lock_guard<std::mutex> hold(mutex_);
  const HeldFolder::Choice choice = heldFolder_.For(version);
  return {choice.held, choice.path, choice.error};
}

BenchTally RunBenchOn(Session& session, const Options& options, Output& console, BenchFiles& files,
                      const std::function<bool()>& boxGone) {
  CVXDlg& d = session.Dialog();
  HeadlessWindow& w = session.Window();
  // A bench waits for people plugging ESCs in and out: only a --timeout
  // given on purpose limits each wait.
  const bool unlimited = !options.timeoutGiven;
  BenchTally tally;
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
      if (!session.WaitFor([&] { return d.Target() == TARGET_ESC || boxGone(); }, unlimited)) {
        if (!w.Destroyed()) console.Error("no " + esc + " within " + Seconds(options.timeoutSeconds) + ".");
        break;
      }
      if (d.Target() != TARGET_ESC) {
        console.Error("the program box was unplugged.");
        break;
      }
      session.SetWaitingFor({});
      const std::string version = options.repair ? "bootloader" : d.EscVersionText();
      line = "esc " + std::to_string(n) + ": " + version;
      const BenchFiles::Pick pick = files.For(d.EscVersionText());
      file = pick.path;
      if (files.Folder() && !file.empty()) line += " (" + ShownText(std::filesystem::path(file).filename().string()) + ")";
      if (pick.held == nullptr) {
        ++tally.failed;
        console.Result(line + " failed: " + pick.error);
      } else {
        console.Note("Writing " + ShownText(file) + " to " + esc + " (" + version + ")...");

        // The click is handled at once, and the whole update runs inside it.
        const std::size_t shownBefore = w.Messages().size();
        w.fileAnswers.assign(1, pick.held->Path());
        writesBefore = session.DeviceWrites();
        inUpdate = true;
        d.OnCommand(IDC_SELECT);
        inUpdate = false;
        session.ShowBar();
        if (d.LastOutcome() == UpdateOutcome::Succeeded) {
          ++tally.updated;
          console.Result(line + " updated");
        } else {
          ++tally.failed;
          console.Result(line + " failed: " + FailureReason(w, shownBefore));
        }
      }
      if (options.count && n >= *options.count) {
        tally.complete = true;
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
      if (!session.WaitFor([&] { return session.Absence().Gone() || boxGone(); }, unlimited)) {
        if (!w.Destroyed()) {
          console.Error(esc + " was not unplugged within " + Seconds(options.timeoutSeconds) + ".");
        }
        break;
      }
      if (!session.Absence().Gone()) {
        console.Error("the program box was unplugged.");
        break;
      }
    }
  } catch (const Interrupted&) {
    session.ShowBar();
    if (inUpdate) {
      ++tally.failed;
      console.Result(line + " failed: interrupted");
      ReportStopDuringUpdate(options, console, true, session.DeviceWrites() > writesBefore,
                             files.Folder() ? file : std::string());
    } else {
      console.Note("interrupted.");
    }
  }
  return tally;
}

bool BenchTally::Ok(const Options& options) const {
  // With --count the bench was asked for that many ESCs.
  return updated > 0 && failed == 0 && (complete || !options.count);
}

std::string BenchTally::Summary() const {
  return std::to_string(updated) + " updated, " + std::to_string(failed) + " failed";
}

Status RunBench(const Options& options, Output& console) {
  if (options.device == kEveryBox) return RunBenchOnEveryBox(options, console);
  Session session(options, console);
  const std::unique_ptr<BenchFiles> files = BenchFiles::Hold(options, console);
  if (!files) return session.Finish(Status::Failed);
  const BenchTally tally = RunBenchOn(session, options, console, *files, [] { return false; });
  console.Result(tally.Summary());
  return session.Finish(tally.Ok(options) ? Status::Ok : Status::Failed);
}

}  // namespace stelvane::session
