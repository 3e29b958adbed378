#pragma once
// The hot-plug fan-out: when several boxes share one bridge, each box's
// controller runs its own event loop on its own thread, and the shared
// source's arrivals and removals are pushed into one feed per box.
#include <cstdint>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

#include "port/HotPlug.h"

namespace stelvane {

// One box's share of the bridge's hot-plug: what the shared source reported,
// queued until the box's own event loop asks.
class HotPlugFeed final : public IHotPlugSource {
 public:
  void SetNotifySink(NotifySink sink) override {
    const std::lock_guard<std::mutex> hold(mutex_);
    sink_ = std::move(sink);
  }
  void Poll() override {
    std::deque<std::pair<std::uint32_t, std::vector<std::uint8_t>>> events;
    NotifySink sink;
    {
      const std::lock_guard<std::mutex> hold(mutex_);
      events.swap(queue_);
      sink = sink_;
    }
    for (auto& [event, record] : events) {
      if (sink) sink(event, std::move(record));
    }
  }
  void Push(std::uint32_t event, const std::vector<std::uint8_t>& record) {
    const std::lock_guard<std::mutex> hold(mutex_);
    queue_.emplace_back(event, record);
  }

 private:
  std::mutex mutex_;
  std::deque<std::pair<std::uint32_t, std::vector<std::uint8_t>>> queue_;
  NotifySink sink_;
};

}  // namespace stelvane
