/*
 * Tells regular files from whatever else may stand at a path or behind a descriptor, and opens a
 * file for reading only once its path has passed that test.
 */
#include "file/RegularFile.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace stelvane {

FileKind KindOf(const std::string& path) {
  std::error_code ec;
  const std::filesystem::file_status st = std::filesystem::status(path, ec);
  // Only a generic code shares errno's numbering; with one of another category errno keeps its
  // earlier value.
  if (ec) {
    // The system's reason, for the caller's message.
    if (ec.category() == std::generic_category()) errno = ec.value();
    return FileKind::Unreachable;
  }
  return st.type() == std::filesystem::file_type::regular ? FileKind::Regular : FileKind::Other;
}

// A failed query, as on a closed descriptor, counts as not regular.
bool IsRegularFd(int fd) {
#ifdef _WIN32
  struct _stat64 st {};
  return _fstat64(fd, &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFREG;
#else
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
#endif
}

bool OpenRegularFile(const std::string& path, std::ifstream& in) {
  if (KindOf(path) != FileKind::Regular) return false;
  in.open(path, std::ios::binary);
  return in.is_open();
}

}  // namespace stelvane
