#pragma once
// The bridge port over a USB transport: the eight operations, the hot-plug
// source and the permission check that the front ends get when they do not
// simulate.
//
// Threads: the bridge owns one event thread, which only runs the transport's
// HandleEvents. What it observes (bytes from a device, an arrival, a removal)
// goes into the bridge's own state under one mutex: bytes into the receive
// queue of their connection, device changes into a queue that Poll() empties
// on the caller's thread. The controller is never called from that thread.
// Where there are no threads (the browser), the bridge runs the transport's
// event handling in the caller's own calls instead (EventMode::InCalls): a
// read hands the transport its remaining time to wait in until bytes come,
// and every other operation that looks at a device first lets the transport
// deliver what is ready, without waiting. The rules above stay the same.
//
// Handles: small integers from the bridge's own table, never reused, so that a
// stale handle can never reach another device. A device has at most one
// handle: opening a device that is open already hands its connection (its
// claim and the bytes received) to the new handle, and the older handle goes
// stale. The device search opens the box again without closing what it held
// before; so nothing piles up over a day of plugging, and a close followed by
// an open always ends the connection and starts a fresh one (flush included).
// A removal, or a receive stream that cannot be revived, makes the device's
// handle stale at once; its USB objects are freed and its handle leaves the
// table on the caller's thread, at the next Poll() or open.
//
// Only the program box (10C4:EA61) is opened or asked for its strings; the
// bridge's other devices are counted and listed and never touched.
//
// Time-outs: 0 means no limit, for reads and writes alike. A read then waits
// until its bytes came or the device is gone.
//
// Locks: calls on different devices never wait for each other. The tables
// (devices as last counted, handles, paths) are under tableMutex_, held only
// while they are looked at or changed, never across a USB request or a wait.
// A device's opening, closing and string reading hold that path's own lock;
// its writes and control requests hold its connection's; a read waits on its
// connection's condition, which only the event thread's deliveries to that
// connection (brief, under mutex_) signal.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "port/BridgeBackend.h"
#include "link/usb/UsbTransport.h"

namespace stelvane::usb {

// The vendor request that drives the bridge's flow control, and its values.
inline constexpr std::uint8_t kFlowRequest = 0x02;
inline constexpr std::uint16_t kFlushBuffers = 0x0001;
inline constexpr std::uint16_t kClearToSend = 0x0002;
inline constexpr std::uint16_t kNotClearToSend = 0x0004;
inline constexpr std::uint32_t kControlTimeoutMs = 1000;

// Where the transport's events are handled: on the bridge's own thread, or
// inside the bridge's operations on the caller's stack.
enum class EventMode {
  OwnThread,
  InCalls,
};

// What AccessProblem says of a box at `path` that could not be opened with
// `error` (Access or Busy). Each system has its own remedy, so the side that
// brings the transport brings the words too.
using AccessTextFn = std::string (*)(UsbError error, const std::string& path);

class NativeUsbBridge final : public IBridgeBackend, private IUsbBridge {
 public:
  NativeUsbBridge(std::unique_ptr<IUsbTransport> transport, AccessTextFn accessText,
                  EventMode mode = EventMode::OwnThread);
  ~NativeUsbBridge() override;
  NativeUsbBridge(const NativeUsbBridge&) = delete;
  NativeUsbBridge& operator=(const NativeUsbBridge&) = delete;

  // IBridgeBackend
  IUsbBridge& Bridge() override { return *this; }
  std::string Description() const override { return "USB"; }
  bool Simulated() const override { return false; }
  std::string AccessProblem() override;
  void SetNotifySink(NotifySink sink) override;
  void Poll() override;

  // How many handles and connections the bridge holds now (for the tests
  // that check nothing piles up).
  struct TableSizes {
    std::size_t handles = 0;
    std::size_t connections = 0;
  };
  TableSizes Tables();

 private:
  struct Connection {
    std::string path;
    std::mutex use;                  // held for each request on the link
    std::unique_ptr<IUsbLink> link;  // under use
    std::deque<std::uint8_t> rx;     // under mutex_
    bool gone = false;               // removed, or its stream ended; under mutex_
    std::condition_variable received;  // with mutex_: bytes came, or it went
    // The one handle that reaches it; a later open takes it over.
    std::atomic<DeviceHandle> handle{kNoHandle};
  };

  // IUsbBridge
  BridgeStatus GetNumDevices(std::uint32_t& count) override;
  BridgeStatus GetProductString(std::uint32_t index, ProductString& out,
                                std::uint32_t selector) override;
  BridgeStatus Open(std::uint32_t index, DeviceHandle& handle) override;
  BridgeStatus Close(DeviceHandle handle) override;
  BridgeStatus Read(DeviceHandle handle, std::span<std::uint8_t> buffer,
                    std::uint32_t& bytesRead) override;
  BridgeStatus Write(DeviceHandle handle, std::span<const std::uint8_t> buffer,
                     std::uint32_t& bytesWritten) override;
  BridgeStatus SetTimeouts(std::uint32_t readMs, std::uint32_t writeMs) override;
  BridgeStatus CheckRxQueue(DeviceHandle handle, std::uint32_t& bytesInQueue,
                            std::uint32_t& queueStatus) override;
  BridgeStatus OpenPath(std::string_view path, DeviceHandle& handle) override;

  // Opens the box at `path`, or hands its open connection to a new handle.
  BridgeStatus OpenBox(const std::string& path, DeviceHandle& handle);
  // The lock that a path's opening, closing and string reading hold.
  std::shared_ptr<std::mutex> PathLock(const std::string& path);
  // The connection a handle reaches, live or not; null when unknown.
  std::shared_ptr<Connection> Find(DeviceHandle handle);

  void EventLoop();
  // In calls only: lets the transport deliver what is ready, without waiting.
  // Neither mutex_ nor a delivery may be under way.
  void HandleReadyEvents();
  void OnHotPlug(bool arrived, const std::string& path);
  void OnReceive(Connection& c, std::span<const std::uint8_t> bytes, StreamEnd end);
  // The connection of a live handle, or null when the handle is unknown,
  // closed or stale.
  std::shared_ptr<Connection> Live(DeviceHandle handle);
  // Flow control off, stream stopped, interface released; without the
  // request when the device is gone. Caller's thread, mutex_ and
  // tableMutex_ not held.
  void EndConnection(Connection& c);
  // Ends the connections that are gone (of `path` only, unless it is empty)
  // and drops their handles.
  void FreeRemovedLinks(const std::string& path = {});
  // The device at `index` as the last count listed it.
  std::optional<UsbDeviceInfo> Listed(std::uint32_t index);
  static bool IsBox(const UsbDeviceInfo& d);

  std::unique_ptr<IUsbTransport> transport_;
  const EventMode mode_;
  const AccessTextFn accessText_;

  // The tables; never held while the sink runs, so that a notification
  // handler may call back in, nor across a USB request or a wait.
  std::mutex tableMutex_;
  std::vector<UsbDeviceInfo> listed_;  // as the last count saw them
  std::map<DeviceHandle, std::shared_ptr<Connection>> handles_;
  std::map<std::string, std::shared_ptr<std::mutex>> pathLocks_;
  DeviceHandle nextHandle_ = 1;
  NotifySink sink_;
  std::atomic<std::uint32_t> readTimeoutMs_{1000};
  std::atomic<std::uint32_t> writeTimeoutMs_{1000};

  // Shared with the event thread.
  std::mutex mutex_;
  // The open connections by path; changed on the caller's thread.
  std::map<std::string, std::shared_ptr<Connection>> open_;
  std::deque<std::pair<std::uint32_t, std::string>> pending_;  // event, path
  // Looked at by the event thread between its waits, without a lock that a
  // device's call could be holding.
  std::atomic<bool> stop_{false};

  std::thread events_;  // last: started when everything above exists; none in calls
};

}  // namespace stelvane::usb
