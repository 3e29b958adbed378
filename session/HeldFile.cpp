/*
 * Copies a file into a newly made private folder and removes that folder when the holder is
 * destroyed. Take makes the folder first, then the HeldFile that owns it, and only then copies, so
 * a failed copy leaves cleanup to the destructor. Failures come back as text in `error`, with a
 * null pointer from Take.
 */
#include "session/HeldFile.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "file/RegularFile.h"

namespace stelvane::session {

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
constexpr int kReadFlags = O_RDONLY | O_BINARY;
int CloseFd(int fd) { return _close(fd); }
long ReadFd(int fd, char* buf, unsigned n) { return _read(fd, buf, n); }
#else
// Never waits for a writer, should a pipe have taken the file's place.
constexpr int kReadFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC;
int CloseFd(int fd) { return ::close(fd); }
long ReadFd(int fd, char* buf, unsigned n) { return static_cast<long>(::read(fd, buf, n)); }
#endif

// A new folder only this user may enter, from the moment it exists.
bool MakePrivateFolder(fs::path& folder, std::string& error) {
  std::error_code ec;
  const fs::path base = fs::temp_directory_path(ec);
  if (ec) {
    error = "no temporary folder: " + ec.message();
    return false;
  }
#ifdef _WIN32
  std::random_device seed;
  for (int attempt = 0; attempt < 100; ++attempt) {
    folder = base / ("stelvane-bench-" + std::to_string(seed() % 1000000000u));
    if (fs::create_directory(folder, ec)) {
      fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
      if (!ec) return true;
      error = "cannot make " + folder.string() + " private: " + ec.message();
      fs::remove(folder, ec);
      return false;
    }
    // A name already taken by a folder gives false with `ec` clear, so the loop tries another
    // number; a real error would only repeat.
    if (ec) break;  // not a name taken already
  }
  error = "cannot make a folder in " + base.string() + (ec ? ": " + ec.message() : "");
  return false;
#else
  // mkdtemp overwrites the six X's in place, so it needs this writable string, and creates the
  // folder with mode 0700.
  std::string name = (base / "stelvane-bench-XXXXXX").string();
  if (::mkdtemp(name.data()) == nullptr) {
    error = "cannot make a folder in " + base.string() + ": " + std::strerror(errno);
    return false;
  }
  folder = name;
  return true;
#endif
}

bool Copy(const std::string& from, const fs::path& to, std::string& error) {
  const int fd = ::open(from.c_str(), kReadFlags);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  // Asked of the open descriptor, not the path, so the file tested is the very one read below.
  if (!IsRegularFd(fd)) {
    CloseFd(fd);
    error = "not a regular file";
    return false;
  }
  std::ofstream out(to, std::ios::binary);
  std::vector<char> block(1 << 16);
  long n = 0;
  while ((n = ReadFd(fd, block.data(), static_cast<unsigned>(block.size()))) > 0) {
    out.write(block.data(), n);
  }
  // Saved at once, since closing either file may overwrite errno.
  const int readErrno = errno;
  CloseFd(fd);
  // Closing flushes what is still buffered, so a disk that fills up at the end still shows in
  // `!out`.
  out.close();
  if (n < 0 || !out) {
    error = n < 0 ? std::strerror(readErrno) : "cannot write the copy";
    return false;
  }
  return true;
}

}  // namespace

std::unique_ptr<HeldFile> HeldFile::Take(const std::string& path, std::string& error) {
  fs::path folder;
  if (!MakePrivateFolder(folder, error)) return nullptr;
  const fs::path copy = folder / fs::path(path).filename();
  std::unique_ptr<HeldFile> held(new HeldFile(folder.string(), copy.string()));
  if (!Copy(path, copy, error)) return nullptr;  // the destructor clears the folder
  return held;
}

HeldFile::~HeldFile() {
  std::error_code ec;
  // The error_code form reports a failed removal in `ec` instead of throwing out of the
  // destructor.
  fs::remove_all(folder_, ec);
}

}  // namespace stelvane::session
