// The one check every file open goes through: what counts as a regular file,
// and that anything else is refused before it could hold the program.
#include <gtest/gtest.h>

// Named pipes, links and device files as POSIX has them: none on Windows, and
// Node's file system under WebAssembly makes a regular file for mkfifo.
#if !defined(_WIN32) && !defined(__EMSCRIPTEN__)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

#include "file/RegularFile.h"
#include "tests/support/TempDir.h"

namespace stelvane::testing {
namespace {

TEST(RegularFile, KindOfTellsFilesFromEverythingElse) {
  TempDir dir;
  const std::string file = dir.Write("a.vx", "x");
  const std::string fifo = (dir.Path() / "pipe").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string link = (dir.Path() / "link").string();
  ASSERT_EQ(::symlink(file.c_str(), link.c_str()), 0);

  struct Case {
    std::string path;
    FileKind kind;
  };
  for (const Case& c : {Case{file, FileKind::Regular}, Case{link, FileKind::Regular},
                        Case{dir.Path().string(), FileKind::Other}, Case{fifo, FileKind::Other},
                        Case{"/dev/null", FileKind::Other}}) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(KindOf(c.path), c.kind);
  }
  // The callers' messages name the system's reason.
  errno = 0;
  EXPECT_EQ(KindOf((dir.Path() / "missing").string()), FileKind::Unreachable);
  EXPECT_EQ(errno, ENOENT);
}

TEST(RegularFile, OnlyARegularFileIsOpenedAndAPipeNeverWaitedOn) {
  TempDir dir;
  const std::string fifo = (dir.Path() / "pipe").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::ifstream in;
  EXPECT_FALSE(OpenRegularFile(fifo, in));  // would block here if opened
  EXPECT_FALSE(in.is_open());
  EXPECT_FALSE(OpenRegularFile((dir.Path() / "missing").string(), in));
  EXPECT_TRUE(OpenRegularFile(dir.Write("a.vx", "abc"), in));
  std::string text;
  std::getline(in, text);
  EXPECT_EQ(text, "abc");

  const int file = ::open(dir.Write("b", "x").c_str(), O_RDONLY);
  const int pipeEnd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(file, 0);
  ASSERT_GE(pipeEnd, 0);
  EXPECT_TRUE(IsRegularFd(file));
  EXPECT_FALSE(IsRegularFd(pipeEnd));
  EXPECT_FALSE(IsRegularFd(-1));
  ::close(file);
  ::close(pipeEnd);
}

}  // namespace
}  // namespace stelvane::testing
#endif
