// "Firmware.cfg" on a disk shared with others and with accidents: links,
// pipes, folders and other users' files in its place, a full disk, a line
// without end.
#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "detect/FirmwareConfig.h"
#include "tests/support/DialogHarness.h"
#include "tests/support/DialogPeer.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

namespace stelvane::testing {
namespace {

namespace fs = std::filesystem;

constexpr char kText[] = "C4610100";

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

#ifndef _WIN32  // no named pipes in the file system there
// A named pipe held open at both ends by the test. Should the code under test
// open and read it after all, it would wait for more forever: after a few
// seconds the alarm closes the test's end, the only writer, so that the read
// ends and the test fails instead of hanging.
class HeldPipe {
 public:
  explicit HeldPipe(const fs::path& fifo) {
    EXPECT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    fd_ = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    EXPECT_GE(fd_, 0);
    struct sigaction wake {};
    wake.sa_handler = [](int) {
      const int fd = fd_;
      fd_ = -1;
      if (fd >= 0) close(fd);
    };
    sigaction(SIGALRM, &wake, &old_);
    alarm(5);
  }
  ~HeldPipe() {
    alarm(0);
    sigaction(SIGALRM, &old_, nullptr);
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  HeldPipe(const HeldPipe&) = delete;
  HeldPipe& operator=(const HeldPipe&) = delete;
  int Fd() const { return fd_; }

 private:
  static inline volatile sig_atomic_t fd_ = -1;
  struct sigaction old_ {};
};
#endif

// The executable's folder and a data folder of its own, both fresh.
struct Disk {
  TempDir exe;
  TempDir data;
  TempDir elsewhere;  // for files the program has no business writing
  fs::path Beside() const { return exe.Path() / "Firmware.cfg"; }
  fs::path InData() const { return data.Path() / "stelvane" / "Firmware.cfg"; }
  EnvLookup Env() const {
    const std::string xdg = data.Path().string();
    return [xdg](const char* name) -> std::optional<std::string> {
      if (std::string(name) == "XDG_DATA_HOME") return xdg;
      return std::nullopt;
    };
  }
  std::string Path() const { return ResolveFirmwareConfigPath(exe.Path().string(), Env()); }
};

struct Taken {
  const char* name;
  bool needsRoot;     // e.g. to give a file to another user
  bool needsNonRoot;  // root may write any folder
  // Puts something in the file's place; returns a check that it is as it was.
  std::function<std::function<void()>(Disk&)> setUp;
};

class NameTaken : public ::testing::TestWithParam<Taken> {};

// Whatever holds the name beside the program, the poll's write lands in the
// data folder, touches nothing else, does not wait, and is read back from there.
TEST_P(NameTaken, TheTextGoesToTheDataFolderAndNothingElseIsTouched) {
  const Taken& c = GetParam();
#ifndef _WIN32
  if (c.needsRoot && geteuid() != 0) GTEST_SKIP() << "needs root to give a file away";
  if (c.needsNonRoot && geteuid() == 0) GTEST_SKIP() << "root may write any folder";
#endif
  Disk disk;
  const std::function<void()> unchanged = c.setUp(disk);
  std::string reason;
  ASSERT_EQ(WriteFirmwareConfig(disk.Path(), kText, reason), ConfigWriteResult::Ok) << reason;
  EXPECT_EQ(Slurp(disk.InData()), kText);
  EXPECT_EQ(ReadFirmwareConfig(disk.Path()), kText);
  unchanged();
}

std::vector<Taken> TakenNames() {
  std::vector<Taken> rows = {
    Taken{"Folder", false, false,
          [](Disk& d) -> std::function<void()> {
            fs::create_directory(d.Beside());
            return [&d] { EXPECT_TRUE(fs::is_empty(d.Beside())); };
          }},
  };
#ifndef _WIN32  // links, pipes, owners and folder modes as POSIX has them
  rows.insert(rows.end(), {
    Taken{"LinkToAnotherFile", false, false,
          [](Disk& d) -> std::function<void()> {
            const std::string victim = d.elsewhere.Write("victim", "precious");
            fs::create_symlink(victim, d.Beside());
            return [victim, &d] {
              EXPECT_EQ(Slurp(victim), "precious");
              EXPECT_TRUE(fs::is_symlink(d.Beside()));
            };
          }},
    Taken{"DanglingLink", false, false,
          [](Disk& d) -> std::function<void()> {
            const fs::path target = d.elsewhere.Path() / "created-through-the-link";
            fs::create_symlink(target, d.Beside());
            return [target] { EXPECT_FALSE(fs::exists(target)); };
          }},
#ifndef __EMSCRIPTEN__  // the browser's file system makes no named pipes
    Taken{"NamedPipe", false, false,
          [](Disk& d) -> std::function<void()> {
            auto pipe = std::make_shared<HeldPipe>(d.Beside());
            return [pipe, &d] {
              char byte = 0;
              EXPECT_EQ(read(pipe->Fd(), &byte, 1), -1) << "something was written into the pipe";
              EXPECT_TRUE(fs::is_fifo(d.Beside()));
            };
          }},
#endif
    Taken{"AnotherUsersFile", true, false,
          [](Disk& d) -> std::function<void()> {
            d.exe.Write("Firmware.cfg", "B0000000");
            EXPECT_EQ(chown(d.Beside().c_str(), 65534, 65534), 0);
            return [&d] { EXPECT_EQ(Slurp(d.Beside()), "B0000000"); };
          }},
    Taken{"FolderNotWritable", false, true,
          [](Disk& d) -> std::function<void()> {
            fs::permissions(d.exe.Path(), fs::perms::owner_read | fs::perms::owner_exec);
            return [&d] {
              EXPECT_FALSE(fs::exists(d.Beside()));
              fs::permissions(d.exe.Path(), fs::perms::owner_all);
            };
          }},
  });
#endif
  return rows;
}

INSTANTIATE_TEST_SUITE_P(Cfg, NameTaken, ::testing::ValuesIn(TakenNames()),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(Cfg, AFileOfOursBesideTheProgramIsReplacedWholeAndNoTemporaryIsLeft) {
  Disk disk;
  disk.exe.Write("Firmware.cfg", "B410105 and a longer tail");
  std::string reason;
  ASSERT_EQ(disk.Path(), disk.Beside().string());
  ASSERT_EQ(WriteFirmwareConfig(disk.Path(), kText, reason), ConfigWriteResult::Ok) << reason;
  EXPECT_EQ(Slurp(disk.Beside()), kText);
  EXPECT_EQ(std::distance(fs::directory_iterator(disk.exe.Path()), fs::directory_iterator()), 1);
}

TEST(Cfg, AnUnchangedTextIsNotWrittenAgain) {
#ifdef __EMSCRIPTEN__
  GTEST_SKIP() << "the browser's file system keeps no modification time a test can set";
#endif
  Disk disk;
  std::string reason;
  ASSERT_EQ(WriteFirmwareConfig(disk.Path(), kText, reason), ConfigWriteResult::Ok);
  const auto longAgo = fs::file_time_type::clock::now() - std::chrono::hours(24 * 365);
  fs::last_write_time(disk.Beside(), longAgo);
  ASSERT_EQ(WriteFirmwareConfig(disk.Path(), kText, reason), ConfigWriteResult::Ok);
  // Still a year old (not compared exactly: file systems round the time).
  EXPECT_LT(fs::last_write_time(disk.Beside()), longAgo + std::chrono::hours(24));
  // A changed text is.
  ASSERT_EQ(WriteFirmwareConfig(disk.Path(), "B410105", reason), ConfigWriteResult::Ok);
  EXPECT_EQ(Slurp(disk.Beside()), "B410105");
}

#ifndef _WIN32  // no file size limit to stand for a full disk there
// A full disk (here: a file size limit) in the middle of a write: the file
// keeps the previous text instead of being left empty, and the failure is
// reported.
TEST(Cfg, AWriteThatFailsLeavesThePreviousText) {
#ifdef __EMSCRIPTEN__
  GTEST_SKIP() << "the browser's file system has no file size limit to stand for a full disk";
#endif
  Disk disk;
  std::string reason;
  ASSERT_EQ(WriteFirmwareConfig(disk.Path(), "B410105", reason), ConfigWriteResult::Ok);

  ConfigWriteResult result{};
  {
    FileSizeLimit fullDisk(3);
    ASSERT_TRUE(fullDisk.Active());
    result = WriteFirmwareConfig(disk.Path(), kText, reason);
  }

  EXPECT_EQ(result, ConfigWriteResult::WriteFailed);
  EXPECT_FALSE(reason.empty());
  EXPECT_EQ(Slurp(disk.Beside()), "B410105");
  EXPECT_EQ(std::distance(fs::directory_iterator(disk.exe.Path()), fs::directory_iterator()), 1);
}
#endif

// The update's check in repair mode (no ESC identified in this run) reads the
// file: what stands beside the program must neither hold it nor open the
// check to a file of any name.
class RepairCheck : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(Peer(h.dlg).m_strVersion.empty()); }
  fs::path Beside() const { return h.exeDir.Path() / "Firmware.cfg"; }

  TempDir data;
  ScopedEnv xdg{"XDG_DATA_HOME", data.Path().string()};
  DialogHarness h;
};

#ifndef _WIN32
TEST_F(RepairCheck, APipeInThePlaceOfTheFileIsNotRead) {
#ifdef __EMSCRIPTEN__
  GTEST_SKIP() << "the browser's file system makes no named pipes";
#endif
  std::string reason;
  fs::create_directories(data.Path() / "stelvane");
  std::ofstream(data.Path() / "stelvane" / "Firmware.cfg") << "B0000000";
  // With a line in it, so that a check that read the pipe would be answered
  // (and seen).
  const HeldPipe pipe(Beside());
  ASSERT_EQ(write(pipe.Fd(), "C4610100\n", 9), 9);
  EXPECT_TRUE(h.dlg.CheckUpdateFileVersion("B0000000"));
  EXPECT_FALSE(h.dlg.CheckUpdateFileVersion("C4610100"));
}

#endif

TEST_F(RepairCheck, AFirstLineTooLongForAVersionLetsNoFileThrough) {
  h.exeDir.Write("Firmware.cfg", "C4610" + std::string(1 << 20, '0'));
  EXPECT_FALSE(h.dlg.CheckUpdateFileVersion("C4610100"));
  EXPECT_FALSE(h.dlg.CheckUpdateFileVersion("anything"));
}

#ifndef _WIN32  // links need privileges there

TEST_F(RepairCheck, AnUnusableRecordInTheDataFolderLetsNoFileThrough) {
  // Beside the program a folder, in the data folder a link: no record can
  // be read anywhere, and the check refuses rather than passing everything.
  fs::create_directory(Beside());
  fs::create_directories(data.Path() / "stelvane");
  const std::string target = data.Write("target", "C4610100");
  fs::create_symlink(target, data.Path() / "stelvane" / "Firmware.cfg");
  EXPECT_FALSE(h.dlg.CheckUpdateFileVersion("C4610100"));
  EXPECT_FALSE(h.dlg.CheckUpdateFileVersion("anything"));
}
#endif

}  // namespace
}  // namespace stelvane::testing
