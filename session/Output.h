#pragma once
// What a run shows its user: results, the program's own complaints, notes,
// message boxes and progress. The front end decides how (the command line:
// results on standard output, the rest on standard error).
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string_view>

#include "log/SessionLog.h"

namespace stelvane::session {

class Output {
 public:
  virtual ~Output() = default;

  // One line of result, also when quiet.
  virtual void Result(std::string_view line) = 0;
  // A message box: "caption: text", the text's own line breaks kept.
  virtual void Message(std::string_view caption, std::string_view text) = 0;
  // The program's own complaint, also when quiet.
  virtual void Error(std::string_view text) = 0;
  // A note on what the program is doing; none when quiet.
  virtual void Note(std::string_view text) = 0;
  // The bar as the controller set it; shown only when it changed.
  virtual void Progress(int percent, std::string_view text) = 0;
  // Closes a drawn bar line so that the next output starts on its own line.
  virtual void EndProgress() = 0;

  // Results, notes and the program's errors are logged as they are shown
  // (message boxes are logged where they are asked for).
  virtual void SetLog(IEventLog* log) = 0;
  virtual IEventLog* Log() const = 0;

  // Where a question to the user is written, before its answer is read.
  virtual std::ostream& Err() = 0;
  virtual bool Quiet() const = 0;
  // A person watches the output as it comes.
  virtual bool OnTerminal() const = 0;
  // Counts everything written, so that a silence can be measured.
  virtual std::uint64_t Writes() const = 0;

  // The same kind of output over other streams, for one box of several
  // that run at once: progress as plain lines, since a bar redrawn in place
  // cannot be shared.
  virtual std::unique_ptr<Output> Fork(std::ostream& out, std::ostream& err) const = 0;
};

}  // namespace stelvane::session
