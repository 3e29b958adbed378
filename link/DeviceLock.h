#pragma once
// DeviceLock: the lock a link holds around each of its bridge calls, taken just
// before and released just after it; every link has its own (BoxLink's
// m_csDevice), so links to different boxes never wait for each other. It keeps
// a count of how deeply the owning thread holds it, so that tests can check it
// is held exactly once during each call.
#include <atomic>
#include <mutex>
#include <thread>

namespace stelvane {

class DeviceLock {
 public:
  void lock();
  void unlock();
  // Depth of the calling thread's hold; 0 when it does not hold the lock.
  int DepthHeldByThisThread() const;

 private:
  std::recursive_mutex mutex_;
  std::atomic<std::thread::id> owner_{};
  std::atomic<int> depth_{0};
};

}  // namespace stelvane
