#pragma once
// The event log as the controller, the link and the window decorator see it:
// somewhere to say what happened, or nowhere. Where the lines go and how they
// are stamped is the session log's business (log/SessionLog.h).
#include <string_view>

namespace stelvane {

// What the controller and the window-system decorator log through. Callers
// hold a pointer that may be null: a controller without a log is unchanged.
class IEventLog {
 public:
  virtual ~IEventLog() = default;
  // One event in plain words, without its time and line end.
  virtual void Event(std::string_view text) = 0;
  // The file the user chose: its path is logged as it stands, even inside
  // the home folder, since the user picked it. `lead` starts the line, as it
  // starts every other line of the same session (a bench's box, say).
  virtual void FileChosen(std::string_view path, std::string_view details, std::string_view lead) = 0;
  void FileChosen(std::string_view path, std::string_view details) { FileChosen(path, details, {}); }
};

// Calls that do nothing without a log.
inline void LogEvent(IEventLog* log, std::string_view text) {
  if (log != nullptr) log->Event(text);
}

}  // namespace stelvane
