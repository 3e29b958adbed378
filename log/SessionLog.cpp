/*
 * Turns events into single lines with a time in front and hands each to the sinks, in the order
 * they were added, before the call returns. Event shortens the home folder and FileChosen does
 * not; both end in Write, which adds the time and makes control characters visible. LogMemory is a
 * bounded store that a sink can fill, and SaveLogFile puts such text on disk through LogFile.
 */
#include "log/SessionLog.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "log/LogFile.h"
#include "link/ShownText.h"

namespace stelvane {

std::int64_t SystemWallClock::UnixMillis() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string FormatUtcMillis(std::int64_t unixMillis) {
  using namespace std::chrono;
  const sys_time<milliseconds> t{milliseconds{unixMillis}};
  // floor rounds towards the past, so -1 ms gives the day before 1970 and 23:59:59.999; a
  // truncating cast would leave a negative time of day.
  const sys_days day = floor<days>(t);
  const year_month_day ymd{day};
  const hh_mm_ss<milliseconds> tod{t - day};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<int>(tod.hours().count()), static_cast<int>(tod.minutes().count()),
                static_cast<int>(tod.seconds().count()), static_cast<int>(tod.subseconds().count()));
  return text;
}

// Trailing separators go because Event looks for one right after the match: "/home/al/" is kept as
// "/home/al". An empty home_ turns the shortening off.
SessionLog::SessionLog(IWallClock& clock, std::string home) : clock_(clock), home_(std::move(home)) {
  while (home_.size() > 1 && (home_.back() == '/' || home_.back() == '\\')) home_.pop_back();
  // "/" as home would turn every path into "~".
  if (home_.size() <= 1) home_.clear();
}

void SessionLog::Event(std::string_view text) {
  // An empty search text would match at 0 without moving `from` on, and the loop would never end.
  if (home_.empty()) return Write(text);
  std::string out;
  std::size_t from = 0;
  // With home "/home/al", "open /home/al/a.hex" matches at 5 and ends at 13, where a '/' follows:
  // "open " and "~" are added, then the rest from 13, giving "open ~/a.hex".
  for (std::size_t at = text.find(home_); at != std::string_view::npos; at = text.find(home_, from)) {
    const std::size_t end = at + home_.size();
    // Only the whole folder: "/home/al" must not shorten "/home/alice".
    const bool whole = end == text.size() || text[end] == '/' || text[end] == '\\';
    out.append(text.substr(from, at - from));
    out.append(whole ? std::string_view("~") : text.substr(at, home_.size()));
    from = end;
  }
  out.append(text.substr(from));
  Write(out);
}

void SessionLog::FileChosen(std::string_view path, std::string_view details, std::string_view lead) {
  std::string text(lead);
  text += "file chosen: ";
  text += path;
  if (!details.empty()) {
    text += " (";
    text += details;
    text += ')';
  }
  Write(text);
}

void SessionLog::Write(std::string_view text) {
  std::string line = FormatUtcMillis(clock_.UnixMillis());
  line += ' ';
  // One event is one line: a message box's own line breaks are shown as
  // " | ", and any other control character as \xNN, so that no text from a
  // device or a file's name can start a line of its own or drive the
  // terminal of whoever reads the log.
  std::string piece;
  // Carriage returns are dropped, so "a\r\nb" and "a\nb" both become "a | b".
  for (const char c : text) {
    if (c == '\n') {
      line += ShownText(piece) + " | ";
      piece.clear();
    } else if (c != '\r') {
      piece += c;
    }
  }
  line += ShownText(piece);
  for (const Sink& sink : sinks_) sink(line);
}

void LogMemory::Add(const std::string& line) {
  // With a bound of 0 the size test below would hold at once and pop_front would run on an empty
  // deque.
  if (maxLines_ == 0) return;
  if (lines_.size() == maxLines_) {
    lines_.pop_front();
    ++dropped_;
  }
  lines_.push_back(line);
}

std::string LogMemory::Text() const {
  std::string text;
  for (const std::string& line : lines_) {
    text += line;
    text += '\n';
  }
  return text;
}

std::string HomeFolderFromEnvironment() {
  for (const char* name : {"HOME", "USERPROFILE"}) {
    // A variable that is set but empty counts as missing, so the next name is tried.
    if (const char* value = std::getenv(name); value != nullptr && *value != '\0') return value;
  }
  return {};
}

std::string SaveLogFile(const std::string& path, const std::string& text) {
  std::string why;
  const std::unique_ptr<LogFile> file = LogFile::Open(path, LogFile::Mode::Replace, why);
  // The chain stops at the first step that fails, so `why` holds that step's reason. Close is
  // called here because the destructor discards its result.
  if (file && file->Write(text, why) && file->Close(why)) return {};
  return "Could not save the log to " + ShownText(path) + ": " + why;
}

}  // namespace stelvane
