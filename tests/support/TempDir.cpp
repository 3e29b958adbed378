/*
 * Makes a uniquely named folder on construction, writes test files into it, and deletes the tree
 * on destruction.
 */
#include "tests/support/TempDir.h"

#include <stdlib.h>

#include <fstream>
#include <stdexcept>
#ifdef _WIN32
#include <random>
#endif

namespace stelvane::testing {

TempDir::TempDir() {
#ifdef _WIN32
  // No mkdtemp there: a fresh random name, created only if it is new.
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto p = std::filesystem::temp_directory_path() / ("stelvane-test-" + std::to_string(random()));
    // False means the name already exists, so another is tried.
    if (std::filesystem::create_directory(p)) {
      path_ = p;
      return;
    }
  }
  throw std::runtime_error("no fresh temporary folder");
#else
  std::string tmpl = (std::filesystem::temp_directory_path() / "stelvane-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so the string then holds the real name.
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
#endif
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code form keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::Write(const std::string& name, const std::string& content) const {
  const auto p = path_ / name;
  std::ofstream(p, std::ios::binary) << content;
  return p.string();
}

}  // namespace stelvane::testing
