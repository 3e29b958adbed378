#pragma once
// The session log: one line per event, each starting with the UTC time to the
// millisecond, so that a user can send what happened with a box and we can
// read it in order. The controller writes through IEventLog; a front end
// decides where the lines go (a file, the window's memory).
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "port/EventLog.h"

namespace stelvane {

// Wall-clock time, apart from the clock port's ticks: ticks only measure
// waits, a log needs the date. Injectable so that tests see fixed times.
class IWallClock {
 public:
  virtual ~IWallClock() = default;
  // Milliseconds since 1970-01-01T00:00:00Z.
  virtual std::int64_t UnixMillis() = 0;
};

class SystemWallClock final : public IWallClock {
 public:
  std::int64_t UnixMillis() override;
};

// "2026-12-16T11:57:05.123Z".
std::string FormatUtcMillis(std::int64_t unixMillis);

class SessionLog final : public IEventLog {
 public:
  // `home`: the user's home folder; it is written "~" in every line but the
  // chosen files', so that a log sent with a report names no user's folders.
  SessionLog(IWallClock& clock, std::string home);

  void Event(std::string_view text) override;
  using IEventLog::FileChosen;
  void FileChosen(std::string_view path, std::string_view details, std::string_view lead) override;

  // Every line, with its time, as it is written.
  using Sink = std::function<void(const std::string& line)>;
  void AddSink(Sink sink) { sinks_.push_back(std::move(sink)); }

 private:
  void Write(std::string_view text);

  IWallClock& clock_;
  std::string home_;
  std::vector<Sink> sinks_;
};

// The last lines of a log, in memory, for a window to save on request. The
// oldest are dropped first, so a window left open for days stays small.
// How many lines a window keeps: days of polling, and every update in them.
inline constexpr std::size_t kWindowLogLines = 20000;

class LogMemory {
 public:
  explicit LogMemory(std::size_t maxLines) : maxLines_(maxLines) {}
  void Add(const std::string& line);
  // Every kept line, each with its line end.
  std::string Text() const;
  std::size_t Lines() const { return lines_.size(); }
  // Lines dropped to keep within the bound.
  std::uint64_t Dropped() const { return dropped_; }

 private:
  std::size_t maxLines_;
  std::deque<std::string> lines_;
  std::uint64_t dropped_ = 0;
};

// The home folder from the environment (HOME, else USERPROFILE), or empty.
std::string HomeFolderFromEnvironment();

// The log of a window program: the session's lines with the wall clock's
// time, home folder shortened, each kept in memory (the last kWindowLogLines)
// for "Save log...".
class WindowLog {
 public:
  WindowLog() : log_(clock_, HomeFolderFromEnvironment()) {
    log_.AddSink([this](const std::string& line) { memory_.Add(line); });
  }
  WindowLog(const WindowLog&) = delete;
  WindowLog& operator=(const WindowLog&) = delete;

  SessionLog& Log() { return log_; }
  // What "Save log..." saves: every kept line.
  std::string Text() const { return memory_.Text(); }

 private:
  SystemWallClock clock_;
  LogMemory memory_{kWindowLogLines};
  SessionLog log_;
};

// Writes a saved log to `path`, replacing what was there, with the system's
// line ends. Empty on success; otherwise the message for the user, naming
// the path and the reason.
std::string SaveLogFile(const std::string& path, const std::string& text);

}  // namespace stelvane
