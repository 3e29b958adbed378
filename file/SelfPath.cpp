// Kept apart from the window hosts: the platform's own header defines names
// (MessageBox among them) that the window-system port uses too.
#include <filesystem>
#include <string>
#include <system_error>
#ifdef _WIN32
#include <windows.h>
#endif

#include "file/SelfPath.h"

namespace stelvane {

std::string SelfExecutablePath() {
#ifdef _WIN32
  std::string path(MAX_PATH, '\0');
  for (;;) {
    const DWORD n = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    path.resize(path.size() * 2);
  }
#else
  std::error_code ec;
  const std::filesystem::path p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string("/proc/self/exe") : p.string();
#endif
}

}  // namespace stelvane
