#pragma once
// BoxLink: the link to one program box. It owns what a conversation with the
// box needs (the bridge and the clock it is reached through, the open handle,
// the device's index and path, the reply buffer, the byte being sent) and the
// lock held around each bridge call, and carries the raw operations, the reply
// waits and the bootloader's exchange rules. One link per box: controllers that
// each hold their own link run side by side, one thread each, without waiting
// on one another.
#include <array>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "port/Clock.h"
#include "port/EventLog.h"
#include "link/DeviceLock.h"
#include "port/UsbBridge.h"

namespace stelvane {

inline constexpr std::uint32_t kReplyWaitMs = 100;
// The bootloader command that leaves the bootloader for the application.
inline constexpr std::uint8_t kBlFinish = 0x05;

class BoxLink {
 public:
  BoxLink(IUsbBridge& bridge, IClock& clock) : bridge_(bridge), clock_(clock) {}
  BoxLink(const BoxLink&) = delete;
  BoxLink& operator=(const BoxLink&) = delete;

  // Any bridge call, holding this link's lock for exactly that call.
  template <typename Fn>
  BridgeStatus Locked(Fn&& call) {
    std::lock_guard<DeviceLock> hold(m_csDevice);
    return call();
  }

  // ---- raw operations (link/) ----
  BridgeStatus LinkOpen(std::uint32_t index, DeviceHandle& handle);
  BridgeStatus LinkClose(DeviceHandle handle);
  BridgeStatus LinkRead(DeviceHandle handle, std::span<std::uint8_t> buffer,
                        std::uint32_t& bytesRead);
  BridgeStatus LinkWrite(DeviceHandle handle, std::span<const std::uint8_t> bytes);
  BridgeStatus SendCommandByte(std::uint8_t byte);
  BridgeStatus SendCommandBlock(std::span<const std::uint8_t, 6> block);
  BridgeStatus ReadReply(std::uint32_t count);
  BridgeStatus LinkRxQueue(std::uint32_t& bytesInQueue);
  bool BlFinish();
  void WaitAtLeast(std::uint32_t ms);
  // How a failing receive-queue check affects a reply wait.
  enum class QueueErrorRule {
    StopWaiting,  // a failing queue query fails the wait at once
    KeepAsking,   // it goes on asking until the wait ends, then fails
  };
  enum class QueueWait { Enough, Missed, Failed };
  // Polls the receive queue until `needed` bytes are waiting or the reply
  // wait (100 ms) has passed; the queue is looked at once more after the
  // deadline before a reply counts as missed.
  QueueWait AwaitRxQueue(std::uint32_t needed, QueueErrorRule rule);
  // The same wait against a deadline noted at `start`, going on from what an
  // earlier wait left in `queued`: it looks at the queue only while fewer
  // than `needed` bytes are known to be there.
  QueueWait AwaitRxQueueSince(std::uint32_t start, std::uint32_t needed, std::uint32_t& queued,
                              QueueErrorRule rule);

  // ---- the bootloader's exchange (box_update/Exchange.cpp) ----
  // Every command goes out in one write; a reply is awaited on the receive
  // queue for at most 100 ms and then taken in one read. A reply that does not
  // come in time is read not at all and is not by itself a failure; the caller
  // decides what a missing reply means.
  enum class BlWait { Received, Missed, Failed };
  // Fails (false) when no device is open or the write fails.
  bool BlSend(std::span<const std::uint8_t> command);
  BlWait BlAwaitReply(std::span<std::uint8_t> reply, QueueErrorRule rule);

  // ---- the reply buffer ----
  // Byte `i` of the last reply, and clearing the buffer before an exchange.
  std::uint8_t ReplyByte(std::size_t i) const { return m_rxBuf[i]; }
  const std::uint8_t* Reply() const { return m_rxBuf.data(); }
  void ClearReply() { m_rxBuf.fill(0); }

  // ---- which device, and its handle ----
  // No device open and no path known, as at start-up.
  void Forget() {
    m_hDevice = kNoHandle;
    m_strDevicePath = "Invalid";
  }
  // Opens device `index` of the bridge's list as this link's device; the index
  // is kept even when the open fails, so that it names the match that failed.
  BridgeStatus OpenDevice(std::uint32_t index) {
    m_nDeviceIndex = index;
    return LinkOpen(index, m_hDevice);
  }
  // Closes the open handle (as it stands, even when no device is open).
  BridgeStatus CloseDevice() { return LinkClose(m_hDevice); }
  // Opens the kept device index again; on failure the link holds no handle.
  BridgeStatus ReopenDevice() {
    const BridgeStatus status = LinkOpen(m_nDeviceIndex, m_hDevice);
    if (status != kBridgeOk) m_hDevice = kNoHandle;
    return status;
  }
  bool HasDevice() const { return m_hDevice != kNoHandle; }
  DeviceHandle Handle() const { return m_hDevice; }
  std::uint32_t DeviceIndex() const { return m_nDeviceIndex; }
  IUsbBridge& Bridge() { return bridge_; }
  // The lock held around each of this link's bridge calls.
  const DeviceLock& Lock() const { return m_csDevice; }

  // ---- the session log ----
  // Null (the default) logs nothing.
  void SetLog(IEventLog* log) { log_ = log; }
  void LogEvent(std::string_view text) { stelvane::LogEvent(log_, text); }
  bool Logging() const { return log_ != nullptr; }
  // While an update runs, a missed bootloader reply is worth a line in the
  // log; the poll's misses are routine.
  void SetUpdating(bool updating) { m_bUpdating = updating; }

 private:
  // Tests reach the link's state through the controller's peer.
  friend class CVXDlgTestPeer;

  DeviceHandle m_hDevice = kNoHandle;
  std::string m_strDevicePath;
  std::uint32_t m_nDeviceIndex = 0;
  std::array<std::uint8_t, 255> m_rxBuf{};
  std::uint8_t m_txByte = 0;
  bool m_bUpdating = false;
  DeviceLock m_csDevice;

  IEventLog* log_ = nullptr;
  IUsbBridge& bridge_;
  IClock& clock_;
};

}  // namespace stelvane
