#pragma once
// Files the program reads or writes must be regular files: a FIFO would hold
// the program until a writer or reader came, and a device or a folder never
// holds a file's content. Every such check asks here.
#include <fstream>
#include <string>

namespace stelvane {

// What stands at a path, links followed.
enum class FileKind {
  Regular,
  Other,        // a folder, a FIFO, a device...
  Unreachable,  // nothing there, or not to be looked at: errno says why
};
FileKind KindOf(const std::string& path);

// Whether the open file `fd` is a regular file.
bool IsRegularFd(int fd);

// Opens `path` (links followed) for reading in binary, only when it is a
// regular file; anything else is left unopened. False when `in` is not open.
bool OpenRegularFile(const std::string& path, std::ifstream& in);

}  // namespace stelvane
