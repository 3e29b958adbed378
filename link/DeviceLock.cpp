/*
 * Pairs a recursive mutex with an owner and a depth, changed only under the mutex but readable
 * without it.
 */
#include "link/DeviceLock.h"

namespace stelvane {

void DeviceLock::lock() {
  mutex_.lock();
  owner_.store(std::this_thread::get_id());
  depth_.fetch_add(1);
}

void DeviceLock::unlock() {
  // Cleared before the mutex is released; afterwards it could wipe out the next owner's id.
  if (depth_.fetch_sub(1) == 1) owner_.store(std::thread::id{});
  mutex_.unlock();
}

int DeviceLock::DepthHeldByThisThread() const {
  return owner_.load() == std::this_thread::get_id() ? depth_.load() : 0;
}

}  // namespace stelvane
