#pragma once
// The file a session's log is written to. Opened without waiting, so that a
// pipe or a device in its place cannot hold the program up, and refused when
// it is not a regular file; every write is checked, so that a full disk is
// noticed at the line it cut.
#include <memory>
#include <string>
#include <string_view>

namespace stelvane {

class LogFile {
 public:
  enum class Mode { Append, Replace };

  // The file at `path`, made when missing; null with `error` set to the
  // system's reason (or "not a regular file") when it cannot be used.
  static std::unique_ptr<LogFile> Open(const std::string& path, Mode mode, std::string& error);

  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;
  ~LogFile();

  // Writes all of `text` (line ends as the system writes them in text).
  // False with the system's reason in `error` when any of it could not be
  // written.
  bool Write(std::string_view text, std::string& error);
  // Closes the file; false with the reason when the close reports that
  // something written was lost.
  bool Close(std::string& error);

 private:
  explicit LogFile(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace stelvane
