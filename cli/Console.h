#pragma once
// What the user sees: results on standard output; message boxes, notes and
// progress on standard error, so that a script can read the results alone.
#include <cstdint>
#include <cstdio>
#include <iosfwd>
#include <string>
#include <string_view>

#include "session/Output.h"

namespace stelvane::cli {

class Console final : public session::Output {
 public:
  // `barOnTerminal`: progress as one redrawn bar line (standard error is a
  // terminal) rather than a plain line per change. `outOnTerminal`: standard
  // output goes to the same screen, so a result need not be repeated in the
  // bar.
  Console(std::ostream& out, std::ostream& err, bool quiet, bool barOnTerminal,
          bool outOnTerminal = false);
  ~Console() override;

  // One line of result on standard output, also with --quiet.
  void Result(std::string_view line) override;
  // A message box: "caption: text", the text's own line breaks kept.
  void Message(std::string_view caption, std::string_view text) override;
  // The program's own complaint, "stelvane: text", also with --quiet.
  void Error(std::string_view text) override;
  // A note on what the program is doing; none with --quiet.
  void Note(std::string_view text) override;
  // The bar as the controller set it; shown only when it changed.
  void Progress(int percent, std::string_view text) override;
  // Closes a drawn bar line so that the next output starts on its own line.
  void EndProgress() override;

  // With --log: results, notes and the program's errors are logged as they
  // are shown (message boxes are logged where they are asked for).
  void SetLog(IEventLog* log) override { log_ = log; }
  IEventLog* Log() const override { return log_; }

  std::ostream& Err() override { return err_; }
  bool Quiet() const override { return quiet_; }
  // Standard error is a terminal that a person watches.
  bool OnTerminal() const override { return barOnTerminal_; }
  // Counts everything written, so that a silence can be measured.
  std::uint64_t Writes() const override { return writes_; }
  std::unique_ptr<session::Output> Fork(std::ostream& out, std::ostream& err) const override;

 private:
  void DrawBar(int percent, std::string_view text);

  std::ostream& out_;
  std::ostream& err_;
  bool quiet_;
  bool barOnTerminal_;
  bool outOnTerminal_;
  bool barOpen_ = false;
  std::uint64_t writes_ = 0;
  IEventLog* log_ = nullptr;
  int lastPercent_ = 0;
  std::string lastText_;
};

}  // namespace stelvane::cli
