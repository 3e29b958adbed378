#pragma once
// A file size limit standing for a full disk: while it is held, a write past
// `bytes` fails with EFBIG instead of raising SIGXFSZ, so that a test can show
// what the code does when the disk fills in the middle of a write.
#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>

namespace stelvane::testing {

class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    if (sigaction(SIGXFSZ, &ignore, &oldAction_) != 0) return;
    signalSet_ = true;
    if (getrlimit(RLIMIT_FSIZE, &before_) != 0) return;
    rlimit tiny = before_;
    tiny.rlim_cur = bytes;
    active_ = setrlimit(RLIMIT_FSIZE, &tiny) == 0;
  }
  ~FileSizeLimit() {
    if (active_) setrlimit(RLIMIT_FSIZE, &before_);
    if (signalSet_) sigaction(SIGXFSZ, &oldAction_, nullptr);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  // False when the limit could not be set; the test cannot show anything then.
  bool Active() const { return active_; }

 private:
  struct sigaction oldAction_ {};
  rlimit before_{};
  bool signalSet_ = false;
  bool active_ = false;
};

}  // namespace stelvane::testing
#endif
