#include "detect/FirmwareConfig.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#endif

#include "file/RegularFile.h"

namespace stelvane {

namespace fs = std::filesystem;

namespace {

// The few file calls that differ between the platforms. Windows has no links
// that open() would follow silently in a folder beside the program, no pipes
// in the file system and no owner to compare, so it only refuses what
// std::filesystem reports as other than a regular file.
#ifdef _WIN32
constexpr int kReadFlags = _O_RDONLY | _O_BINARY;
int CloseFd(int fd) { return _close(fd); }
int ReadFd(int fd, char* buf, std::size_t n) { return _read(fd, buf, static_cast<unsigned>(n)); }
int WriteFd(int fd, const char* buf, std::size_t n) {
  return _write(fd, buf, static_cast<unsigned>(n));
}
int SyncFd(int fd) { return _commit(fd); }

bool IsLink(const std::string& path) {
  std::error_code ec;
  return fs::is_symlink(fs::symlink_status(path, ec));
}

// A new file beside `path`, for this process only.
int CreateTemp(const std::string& path, std::string& tempPath) {
  // Shared by the controllers that may run side by side, one thread each.
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    tempPath = path + "." + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++counter);
    const int fd = _open(tempPath.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY,
                         _S_IREAD | _S_IWRITE);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

bool ReplaceWith(const std::string& tempPath, const std::string& path) {
  if (MoveFileExA(tempPath.c_str(), path.c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return true;
  }
  errno = EACCES;
  return false;
}

// What stands at `path` may be replaced by the program: nothing, or a file.
bool UsableEntry(const std::string& path) {
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(path, ec);
  if (st.type() == fs::file_type::not_found) return true;
  return !ec && st.type() == fs::file_type::regular;
}
#else
// O_NOFOLLOW: a link put in the file's place is refused, not followed to
// whatever it names. O_NONBLOCK: a pipe put there does not hold the program.
constexpr int kReadFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
int CloseFd(int fd) { return ::close(fd); }
int ReadFd(int fd, char* buf, std::size_t n) { return static_cast<int>(::read(fd, buf, n)); }
int WriteFd(int fd, const char* buf, std::size_t n) { return static_cast<int>(::write(fd, buf, n)); }
int SyncFd(int fd) { return ::fsync(fd); }
bool IsLink(const std::string&) { return false; }  // open() refuses them itself

int CreateTemp(const std::string& path, std::string& tempPath) {
  tempPath = path + ".XXXXXX";
  const int fd = ::mkostemp(tempPath.data(), O_CLOEXEC);
  // mkostemp makes it private; the version text is no secret.
  if (fd >= 0) ::fchmod(fd, 0644);
  return fd;
}

bool ReplaceWith(const std::string& tempPath, const std::string& path) {
  return ::rename(tempPath.c_str(), path.c_str()) == 0;
}

// What stands at `path` may be replaced by the program: nothing, or a
// regular file of this user (in a folder others may write, someone else's
// file is not ours to replace).
bool UsableEntry(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
  return S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
}
#endif

struct RawRead {
  ConfigRead read;
  std::string content;  // up to kFirmwareConfigMaxBytes + 1 bytes
};

RawRead ReadRaw(const std::string& path) {
  RawRead r;
  ConfigRead& c = r.read;
  if (path.empty()) return r;
  if (IsLink(path)) {
    c.status = ConfigReadStatus::Unusable;
    c.reason = "it is a symbolic link";
    return r;
  }
  const int fd = ::open(path.c_str(), kReadFlags);
  if (fd < 0) {
    if (errno == ENOENT) return r;
    c.status = ConfigReadStatus::Unusable;
    c.reason = errno == ELOOP ? "it is a symbolic link" : std::strerror(errno);
    return r;
  }
  if (!IsRegularFd(fd)) {
    CloseFd(fd);
    c.status = ConfigReadStatus::Unusable;
    c.reason = "not a regular file";
    return r;
  }
  char buf[kFirmwareConfigMaxBytes + 1];
  std::size_t got = 0;
  int n = 0;
  while (got < sizeof buf && (n = ReadFd(fd, buf + got, sizeof buf - got)) > 0) {
    got += static_cast<std::size_t>(n);
  }
  const int readErrno = errno;
  CloseFd(fd);
  if (n < 0) {
    c.status = ConfigReadStatus::Unusable;
    c.reason = std::strerror(readErrno);
    return r;
  }
  r.content.assign(buf, got);
  const std::size_t end = r.content.find('\n');
  if (end == std::string::npos && got > kFirmwareConfigMaxBytes) {
    c.status = ConfigReadStatus::Unusable;
    c.reason = "its first line is too long for a version text";
    return r;
  }
  c.status = ConfigReadStatus::Text;
  c.text = r.content.substr(0, end);
  if (!c.text.empty() && c.text.back() == '\r') c.text.pop_back();
  return r;
}

bool WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const int n = WriteFd(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::optional<std::string> ProcessEnv(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return std::nullopt;
  return std::string(v);
}

std::string UserDataFolder(const EnvLookup& env) {
  if (auto xdg = env("XDG_DATA_HOME")) return (fs::path(*xdg) / "stelvane").string();
  if (auto home = env("HOME")) return (fs::path(*home) / ".local" / "share" / "stelvane").string();
  return {};
}

std::string ResolveFirmwareConfigPath(const std::string& exeFolder, const EnvLookup& env) {
  // An empty folder means the executable's path had no separator, or it sits
  // at the root: neither is a place for this file.
  if (!exeFolder.empty() && ::access(exeFolder.c_str(), W_OK) == 0) {
    const std::string beside = (fs::path(exeFolder) / kFirmwareConfigName).string();
    if (UsableEntry(beside)) return beside;
  }
  const std::string data = UserDataFolder(env);
  if (data.empty()) return {};
  return (fs::path(data) / kFirmwareConfigName).string();
}

std::string VersionText(const std::uint8_t* bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%X%02X%02X%02d", bytes[0], bytes[1], bytes[2],
                static_cast<int>(bytes[3]));
  return text;
}

ConfigRead ReadFirmwareConfigFile(const std::string& path) { return ReadRaw(path).read; }

std::string ReadFirmwareConfig(const std::string& path) {
  const ConfigRead r = ReadFirmwareConfigFile(path);
  return r.status == ConfigReadStatus::Text ? r.text : std::string();
}

ConfigWriteResult WriteFirmwareConfig(const std::string& path, const std::string& text,
                                      std::string& reason) {
  if (path.empty()) {
    reason = "no folder to keep it in";
    return ConfigWriteResult::OpenFailed;
  }
  std::error_code ec;
  fs::create_directories(fs::path(path).parent_path(), ec);
  const RawRead current = ReadRaw(path);
  if (current.read.status == ConfigReadStatus::Unusable) {
    reason = current.read.reason;
    return ConfigWriteResult::OpenFailed;
  }
  if (current.read.status == ConfigReadStatus::Text && current.content == text) {
    return ConfigWriteResult::Ok;
  }

  // A finished copy renamed over the file: whoever reads it, and whatever
  // happens meanwhile, finds the old text or the new one, never a part.
  std::string tempPath;
  const int fd = CreateTemp(path, tempPath);
  if (fd < 0) {
    reason = std::strerror(errno);
    return ConfigWriteResult::OpenFailed;
  }
  bool ok = WriteAll(fd, text) && SyncFd(fd) == 0;
  int failure = errno;
  if (CloseFd(fd) != 0 && ok) {
    ok = false;
    failure = errno;
  }
  if (ok && !ReplaceWith(tempPath, path)) {
    ok = false;
    failure = errno;
  }
  if (!ok) {
    ::remove(tempPath.c_str());
    reason = std::strerror(failure != 0 ? failure : EIO);
    return ConfigWriteResult::WriteFailed;
  }
  return ConfigWriteResult::Ok;
}

}  // namespace stelvane
