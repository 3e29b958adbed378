#pragma once
// A private copy of a file, taken once: a bench of ESCs may run for hours,
// and every ESC must be written from the file that was checked at its start,
// whatever happens to the file on disk meanwhile.
#include <memory>
#include <string>

namespace stelvane::session {

class HeldFile {
 public:
  // Copies the regular file `path` into a new folder of its own in the
  // system's temporary folder, under the same name (the ESC update compares
  // the name with the ESC's version). Null with `error` set when it cannot.
  static std::unique_ptr<HeldFile> Take(const std::string& path, std::string& error);
  ~HeldFile();
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;

  const std::string& Path() const { return path_; }

 private:
  HeldFile(std::string folder, std::string path)
      : folder_(std::move(folder)), path_(std::move(path)) {}

  std::string folder_;
  std::string path_;
};

}  // namespace stelvane::session
