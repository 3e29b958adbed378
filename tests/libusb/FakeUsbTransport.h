#pragma once
// The USB transport in memory, for the bridge's unit tests: devices to list
// and open, a log of the control requests and writes, and bytes, arrivals
// and removals delivered on the bridge's own event thread, as libusb would;
// or, for a bridge that handles events in its own calls, queued until the
// bridge next asks for them, as the browser would.
#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "link/usb/UsbTransport.h"

namespace stelvane::testing {

class FakeUsbTransport final : public usb::IUsbTransport {
 public:
  // `inCalls`: nothing is delivered until the bridge handles events, so the
  // test's side never waits for a delivery.
  explicit FakeUsbTransport(bool inCalls = false) : inCalls_(inCalls) {}

  struct Device {
    usb::UsbDeviceInfo info;
    usb::UsbDeviceStrings strings;
    usb::UsbError openError = usb::UsbError::None;
    usb::UsbError stringsError = usb::UsbError::None;
  };
  struct Control {
    std::string path;
    std::uint8_t request;
    std::uint16_t value;
    bool operator==(const Control&) const = default;
  };
  struct WriteCall {
    std::string path;
    std::vector<std::uint8_t> bytes;
    std::uint32_t timeoutMs;
  };

  static Device Box(const std::string& path, std::uint16_t pid = 0xEA61) {
    Device d;
    d.info.path = path;
    d.info.vendorId = 0x10C4;
    d.info.productId = pid;
    d.strings = {"SN-" + path, "Bridge " + path};
    return d;
  }

  // --- the test's side ---
  void Attach(Device d) {
    std::lock_guard lock(m_);
    devices_.push_back(std::move(d));
  }
  Device& At(const std::string& path) {
    std::lock_guard lock(m_);
    for (Device& d : devices_) {
      if (d.info.path == path) return d;
    }
    throw std::out_of_range(path);
  }
  // Plugged in or pulled out now; the bridge hears of it on its event
  // thread, and this returns once it has.
  void Plug(Device d) {
    const std::string path = d.info.path;
    Attach(std::move(d));
    OnEventThread([this, path] { hotPlug_(true, path); });
  }
  void Unplug(const std::string& path) {
    {
      std::lock_guard lock(m_);
      std::erase_if(devices_, [&](const Device& d) { return d.info.path == path; });
    }
    OnEventThread([this, path] { hotPlug_(false, path); });
  }
  // The device sends `bytes`; with `end`, its stream then ends that way.
  void Sends(const std::string& path, std::vector<std::uint8_t> bytes,
             usb::StreamEnd end = usb::StreamEnd::None) {
    OnEventThread([this, path, bytes, end] {
      usb::RxSink sink;
      {
        std::lock_guard lock(m_);
        if (const auto it = sinks_.find(path); it != sinks_.end()) sink = it->second;
      }
      if (sink) sink(bytes, end);
    });
  }

  std::vector<Control> Controls() {
    std::lock_guard lock(m_);
    return controls_;
  }
  std::vector<WriteCall> Writes() {
    std::lock_guard lock(m_);
    return writes_;
  }
  // Every HandleEvents call: its thread and how long it could wait.
  struct EventCall {
    std::thread::id thread;
    std::uint32_t maxWaitMs;
  };
  std::vector<EventCall> EventCalls() {
    std::lock_guard lock(m_);
    return eventCalls_;
  }
  std::size_t Undelivered() {
    std::lock_guard lock(m_);
    return tasks_.size();
  }
  // Every time a device was opened, to claim it or to read its strings.
  int Opens() {
    std::lock_guard lock(m_);
    return opens_;
  }
  int LiveLinks() {
    std::lock_guard lock(m_);
    return liveLinks_;
  }
  // The next write's outcome, and how many bytes it gets out.
  void FailNextWrite(usb::UsbError error, std::uint32_t written = 0) {
    std::lock_guard lock(m_);
    writeError_ = error;
    writeCount_ = written;
    writeArmed_ = true;
  }
  void FailControl(std::uint16_t value) {
    std::lock_guard lock(m_);
    failControl_ = value;
  }

  // --- the bridge's side ---
  // In path order, as libusb's transport lists them by bus and port: a box
  // plugged in at a lower port comes before those there already.
  std::vector<usb::UsbDeviceInfo> ListDevices() override {
    std::lock_guard lock(m_);
    std::vector<usb::UsbDeviceInfo> out;
    for (const Device& d : devices_) out.push_back(d.info);
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
    return out;
  }
  usb::UsbError ReadStrings(const std::string& path, usb::UsbDeviceStrings& out) override {
    std::lock_guard lock(m_);
    ++opens_;  // libusb must open a device to ask it for its strings
    for (const Device& d : devices_) {
      if (d.info.path != path) continue;
      if (d.stringsError == usb::UsbError::None) out = d.strings;
      return d.stringsError;
    }
    return usb::UsbError::NoDevice;
  }
  // Runs at the start of every open, outside the transport's own lock, as
  // the time a real open may take (its scan of /proc among it).
  std::function<void(const std::string& path)> whileOpening;

  std::unique_ptr<usb::IUsbLink> Open(const std::string& path, usb::UsbError& error) override {
    if (whileOpening) whileOpening(path);
    std::lock_guard lock(m_);
    ++opens_;
    for (const Device& d : devices_) {
      if (d.info.path != path) continue;
      error = d.openError;
      if (error != usb::UsbError::None) return nullptr;
      return std::make_unique<Link>(*this, path);
    }
    error = usb::UsbError::NoDevice;
    return nullptr;
  }
  void SetHotPlugHandler(usb::HotPlugHandler handler) override { hotPlug_ = std::move(handler); }
  void HandleEvents(std::uint32_t maxWaitMs) override {
    std::unique_lock lock(m_);
    eventCalls_.push_back({std::this_thread::get_id(), maxWaitMs});
    cv_.wait_for(lock, std::chrono::milliseconds(maxWaitMs), [this] { return !tasks_.empty() || interrupted_; });
    interrupted_ = false;
    while (!tasks_.empty()) {
      auto task = std::move(tasks_.front());
      tasks_.pop_front();
      lock.unlock();
      {
        // A stream being stopped waits for a delivery under way.
        std::lock_guard delivering(deliver_);
        task();
      }
      lock.lock();
      ++tasksDone_;
      cv_.notify_all();
    }
  }
  void Interrupt() override {
    std::lock_guard lock(m_);
    interrupted_ = true;
    cv_.notify_all();
  }

 private:
  class Link final : public usb::IUsbLink {
   public:
    Link(FakeUsbTransport& t, std::string path) : t_(t), path_(std::move(path)) { ++t_.liveLinks_; }
    ~Link() override {
      StopReceive();
      std::lock_guard lock(t_.m_);
      --t_.liveLinks_;
    }
    usb::UsbError ControlOut(std::uint8_t request, std::uint16_t value, std::uint32_t) override {
      std::lock_guard lock(t_.m_);
      t_.controls_.push_back({path_, request, value});
      return t_.failControl_ == value ? usb::UsbError::Other : usb::UsbError::None;
    }
    usb::UsbError BulkWrite(std::span<const std::uint8_t> bytes, std::uint32_t& written,
                            std::uint32_t timeoutMs) override {
      std::lock_guard lock(t_.m_);
      t_.writes_.push_back({path_, {bytes.begin(), bytes.end()}, timeoutMs});
      written = static_cast<std::uint32_t>(bytes.size());
      if (!t_.writeArmed_) return usb::UsbError::None;
      t_.writeArmed_ = false;
      written = t_.writeCount_;
      return t_.writeError_;
    }
    usb::UsbError StartReceive(usb::RxSink sink) override {
      std::lock_guard lock(t_.m_);
      t_.sinks_[path_] = std::move(sink);
      receiving_ = true;
      return usb::UsbError::None;
    }
    void StopReceive() override {
      if (!receiving_) return;
      receiving_ = false;
      std::lock_guard delivering(t_.deliver_);
      std::lock_guard lock(t_.m_);
      t_.sinks_.erase(path_);
    }

   private:
    FakeUsbTransport& t_;
    std::string path_;
    bool receiving_ = false;
  };

  void OnEventThread(std::function<void()> task) {
    std::unique_lock lock(m_);
    tasks_.push_back(std::move(task));
    const std::uint64_t target = tasksDone_ + tasks_.size();
    cv_.notify_all();
    if (inCalls_) return;
    cv_.wait(lock, [&] { return tasksDone_ >= target; });
  }

  const bool inCalls_;
  std::mutex m_;
  std::mutex deliver_;
  std::condition_variable cv_;
  std::vector<Device> devices_;
  std::vector<Control> controls_;
  std::vector<WriteCall> writes_;
  std::map<std::string, usb::RxSink> sinks_;
  usb::HotPlugHandler hotPlug_;
  std::deque<std::function<void()>> tasks_;
  std::uint64_t tasksDone_ = 0;
  std::vector<EventCall> eventCalls_;
  bool interrupted_ = false;
  int opens_ = 0;
  int liveLinks_ = 0;
  usb::UsbError writeError_ = usb::UsbError::None;
  std::uint32_t writeCount_ = 0;
  bool writeArmed_ = false;
  std::uint16_t failControl_ = 0;
};

}  // namespace stelvane::testing
