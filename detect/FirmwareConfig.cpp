#include "detect/FirmwareConfig.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace stelvane {

namespace fs = std::filesystem;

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
    return (fs::path(exeFolder) / kFirmwareConfigName).string();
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

std::string ReadFirmwareConfig(const std::string& path) {
  if (path.empty()) return {};
  std::ifstream in(path);
  std::string line;
  if (!in || !std::getline(in, line)) return {};
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

ConfigWriteResult WriteFirmwareConfig(const std::string& path, const std::string& text,
                                      std::string& reason) {
  if (path.empty()) {
    reason = "no folder to keep it in";
    return ConfigWriteResult::OpenFailed;
  }
  std::error_code ec;
  fs::create_directories(fs::path(path).parent_path(), ec);
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) {
    reason = std::strerror(errno);
    return ConfigWriteResult::OpenFailed;
  }
  errno = 0;
  const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  const int writeErrno = errno;
  const bool closed = std::fclose(f) == 0;
  if (!written || !closed) {
    reason = std::strerror(writeErrno != 0 ? writeErrno : errno);
    return ConfigWriteResult::WriteFailed;
  }
  return ConfigWriteResult::Ok;
}

}  // namespace stelvane
