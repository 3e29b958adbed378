#include "log/LogFile.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "file/RegularFile.h"

namespace stelvane {

namespace {

std::string Reason(int why) { return why != 0 ? std::strerror(why) : "write error"; }

#ifdef _WIN32
// Text mode: Windows' editors get their own line ends.
int OpenFd(const std::string& path, LogFile::Mode mode) {
  const int how = mode == LogFile::Mode::Append ? _O_APPEND : _O_TRUNC;
  return _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_TEXT | _O_NOINHERIT | how, _S_IREAD | _S_IWRITE);
}
long WriteFd(int fd, const char* data, std::size_t n) {
  return _write(fd, data, static_cast<unsigned>(n > 1u << 30 ? 1u << 30 : n));
}
int CloseFd(int fd) { return _close(fd); }
#else
int OpenFd(const std::string& path, LogFile::Mode mode) {
  // A FIFO opened for writing waits for a reader unless told not to.
  const int how = mode == LogFile::Mode::Append ? O_APPEND : 0;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | how, 0666);
  if (fd < 0) return fd;
  // Blocking again for the writes, which then never stop half way.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}
long WriteFd(int fd, const char* data, std::size_t n) { return static_cast<long>(::write(fd, data, n)); }
int CloseFd(int fd) { return ::close(fd); }
#endif

}  // namespace

std::unique_ptr<LogFile> LogFile::Open(const std::string& path, Mode mode, std::string& error) {
#ifndef _WIN32
  // Said before the open, whose own answer for a pipe without a reader
  // ("No such device or address") would not name the reason.
  if (KindOf(path) == FileKind::Other) {
    error = "not a regular file";
    return nullptr;
  }
#endif
  errno = 0;
  const int fd = OpenFd(path, mode);
  if (fd < 0) {
    error = Reason(errno);
    return nullptr;
  }
  if (!IsRegularFd(fd)) {
    CloseFd(fd);
    error = "not a regular file";
    return nullptr;
  }
#ifndef _WIN32
  // Truncated only once it is known to be a file: a pipe or a device is left
  // as it was.
  if (mode == Mode::Replace && ::ftruncate(fd, 0) != 0) {
    error = Reason(errno);
    CloseFd(fd);
    return nullptr;
  }
#endif
  return std::unique_ptr<LogFile>(new LogFile(fd));
}

LogFile::~LogFile() {
  if (fd_ >= 0) CloseFd(fd_);
}

bool LogFile::Write(std::string_view text, std::string& error) {
  if (fd_ < 0) {
    error = "the file is closed";
    return false;
  }
  while (!text.empty()) {
    errno = 0;
    const long n = WriteFd(fd_, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;  // a Ctrl-C arrived during the write
    if (n <= 0) {
      error = Reason(n == 0 ? ENOSPC : errno);
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool LogFile::Close(std::string& error) {
  if (fd_ < 0) return true;
  errno = 0;
  const int result = CloseFd(fd_);
  fd_ = -1;
  if (result == 0) return true;
  error = Reason(errno);
  return false;
}

}  // namespace stelvane
