// update-esc FILE --each --device all: a bench on every attached box at once.
// Each box gets what a bench on one box has (its own controller, window host,
// clock and console) on a thread of its own; they share the one bridge, whose
// device arrivals and removals are fed to each of them. Every line a box's
// bench writes is led by "box PATH " and written whole, under one lock.
#include <atomic>
#include <chrono>
#include <iostream>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <thread>

#include "link/HotPlugFeed.h"
#include "session/Bench.h"
#include "session/Interrupt.h"

namespace stelvane::session {

namespace {

// A stream buffer that hands `target` whole lines only, each led by `prefix`.
class PrefixedLines final : public std::streambuf {
 public:
  PrefixedLines(std::ostream& target, std::mutex& lock, std::string prefix)
      : target_(target), lock_(lock), prefix_(std::move(prefix)) {}
  ~PrefixedLines() override {
    if (!line_.empty()) {
      line_ += '\n';
      Emit();
    }
  }

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    line_ += traits_type::to_char_type(c);
    if (line_.back() == '\n') Emit();
    return c;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    for (std::streamsize i = 0; i < n; ++i) overflow(traits_type::to_int_type(s[i]));
    return n;
  }
  // A flush in the middle of a line waits for the line's end.
  int sync() override { return 0; }

 private:
  void Emit() {
    const std::lock_guard<std::mutex> hold(lock_);
    target_ << prefix_ << line_ << std::flush;
    line_.clear();
  }

  std::ostream& target_;
  std::mutex& lock_;
  std::string prefix_;
  std::string line_;
};

// The session log shared by every box: each event named with its box, one
// at a time.
class BoxLog final : public IEventLog {
 public:
  BoxLog(IEventLog& log, std::mutex& lock, std::string prefix)
      : log_(log), lock_(lock), prefix_(std::move(prefix)) {}
  void Event(std::string_view text) override {
    const std::lock_guard<std::mutex> hold(lock_);
    log_.Event(prefix_ + std::string(text));
  }
  void FileChosen(std::string_view path, std::string_view details, std::string_view lead) override {
    const std::lock_guard<std::mutex> hold(lock_);
    log_.FileChosen(path, details, prefix_ + std::string(lead));
  }

 private:
  IEventLog& log_;
  std::mutex& lock_;
  std::string prefix_;
};

struct BoxBench {
  BoxBench(const std::string& boxPath, const Output& main, std::mutex& outLock, std::mutex& logLock,
           IEventLog* log)
      : path(boxPath),
        outLines(std::cout, outLock, "box " + boxPath + " "),
        errLines(std::cerr, outLock, "box " + boxPath + " "),
        out(&outLines),
        err(&errLines),
        console(main.Fork(out, err)) {
    if (log != nullptr) {
      boxLog = std::make_unique<BoxLog>(*log, logLock, "box " + boxPath + ": ");
      console->SetLog(boxLog.get());
    }
  }

  std::string path;
  PrefixedLines outLines;
  PrefixedLines errLines;
  std::ostream out;
  std::ostream err;
  std::unique_ptr<BoxLog> boxLog;
  std::unique_ptr<Output> console;
  HotPlugFeed feed;
  std::atomic<bool> gone{false};
  std::atomic<bool> done{false};
  bool started = false;  // its session was made
  BenchTally tally;
  std::thread thread;
};

void RunBox(BoxBench& box, const Options& options, BridgeConnection& shared, BenchFiles& files) {
  try {
    Session session(options, *box.console, shared, box.feed, box.path);
    box.started = true;
    box.tally = RunBenchOn(session, options, *box.console, files, [&box] { return box.gone.load(); });
    session.Finish(box.tally.Ok(options) ? Status::Ok : Status::Failed);
  } catch (const std::exception& e) {
    box.console->Error(std::string("unexpected error: ") + e.what());
  } catch (const Interrupted&) {
    box.console->Note("interrupted.");
  }
  box.done = true;
}

}  // namespace

Status RunBenchOnEveryBox(const Options& options, Output& mainConsole) {
  InstallInterruptHandlers();
  // This thread's own lines go through the same locks as the boxes'.
  std::mutex outLock;
  std::mutex logLock;
  PrefixedLines outLines(std::cout, outLock, "");
  PrefixedLines errLines(std::cerr, outLock, "");
  std::ostream out(&outLines);
  std::ostream err(&errLines);
  const std::unique_ptr<Output> ownConsole = mainConsole.Fork(out, err);
  Output& console = *ownConsole;
  std::unique_ptr<BoxLog> log;
  if (mainConsole.Log() != nullptr) {
    log = std::make_unique<BoxLog>(*mainConsole.Log(), logLock, "");
    console.SetLog(log.get());
  }
  // The shared bridge keeps its own time: each box's session clock belongs
  // to the thread that watches it.
  SystemClock clock;
  BridgeRequest request;
  request.simulate = options.simulateText;
  Composition root(request, clock, console.Log(), kAppName);
  RequireBridge(root);
  if (const std::string note = root.StartupNote(); !note.empty()) console.Note(note);
  std::string error;
  const std::unique_ptr<BenchFiles> files = BenchFiles::Hold(options, console);
  if (!files) {
    root.Finish(error);
    root.LogEnding("failure (exit 1)");
    return Status::Failed;
  }

  BridgeConnection& shared = root.Connection();
  std::mutex feedsLock;
  std::vector<std::unique_ptr<BoxBench>> boxes;
  bool changed = true;  // the bridge's devices may differ from what was seen
  shared.HotPlug().SetNotifySink([&](std::uint32_t event, std::vector<std::uint8_t> record) {
    changed = true;
    const std::lock_guard<std::mutex> hold(feedsLock);
    for (const auto& box : boxes) box->feed.Push(event, record);
  });

  const auto look = [&](bool admit) {
    const std::vector<BoxEntry> present = ListBoxes(shared.Bridge(), false);
    for (const auto& box : boxes) {
      const bool there = std::any_of(present.begin(), present.end(),
                                     [&](const BoxEntry& e) { return e.path == box->path; });
      if (!there) box->gone = true;
    }
    if (!admit) return;
    for (const BoxEntry& e : present) {
      // A box joins once: one that left and came back stays out of this bench.
      if (std::any_of(boxes.begin(), boxes.end(), [&](const auto& b) { return b->path == e.path; })) continue;
      auto box = std::make_unique<BoxBench>(e.path, mainConsole, outLock, logLock, mainConsole.Log());
      BoxBench& b = *box;
      {
        const std::lock_guard<std::mutex> hold(feedsLock);
        boxes.push_back(std::move(box));
      }
      console.Note("box " + e.path + ": bench started.");
      b.thread = std::thread(RunBox, std::ref(b), std::cref(options), std::ref(shared), std::ref(*files));
    }
  };

  console.Note("Looking for program boxes...");
  const auto start = std::chrono::steady_clock::now();
  const int interruptsBefore = InterruptsReceived();
  bool timedOut = false;
  while (true) {
    const bool interrupted = InterruptsReceived() > interruptsBefore;
    // A Ctrl-C is each box's to handle; no box joins after it.
    shared.HotPlug().Poll();
    if (changed) {
      changed = false;
      look(!interrupted);
    }
    const bool allDone = std::all_of(boxes.begin(), boxes.end(), [](const auto& b) { return b->done.load(); });
    if (!boxes.empty() && allDone) break;
    if (boxes.empty() && interrupted) break;
    if (boxes.empty() && options.timeoutGiven &&
        std::chrono::steady_clock::now() - start > std::chrono::duration<double>(options.timeoutSeconds)) {
      timedOut = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kHotPlugPollMs));
  }
  for (const auto& box : boxes) box->thread.join();
  shared.HotPlug().SetNotifySink({});

  BenchTally total;
  bool ok = !boxes.empty();
  for (const auto& box : boxes) {
    console.Result("box " + box->path + ": " + box->tally.Summary());
    total.updated += box->tally.updated;
    total.failed += box->tally.failed;
    ok = ok && box->started && box->tally.failed == 0 && (box->tally.complete || !options.count);
  }
  if (timedOut) console.Error("no program box is connected.");
  if (boxes.empty() && !timedOut) console.Note("interrupted.");
  console.Result(total.Summary());
  ok = ok && total.updated > 0;
  if (!root.Finish(error)) {
    console.Error(error);
    ok = false;
  }
  root.LogEnding(ok ? "success (exit 0)" : "failure (exit 1)");
  return ok ? Status::Ok : Status::Failed;
}

}  // namespace stelvane::session
