// The raw operations on the program box and the waits for its replies. Every
// bridge call holds the link's own lock for exactly that call.
#include "link/BoxLink.h"

#include <algorithm>

namespace stelvane {

BridgeStatus BoxLink::LinkOpen(std::uint32_t index, DeviceHandle& handle) {
  return Locked([&] { return bridge_.Open(index, handle); });
}

BridgeStatus BoxLink::LinkClose(DeviceHandle handle) {
  return Locked([&] { return bridge_.Close(handle); });
}

BridgeStatus BoxLink::LinkRead(DeviceHandle handle, std::span<std::uint8_t> buffer,
                               std::uint32_t& bytesRead) {
  return Locked([&] { return bridge_.Read(handle, buffer, bytesRead); });
}

BridgeStatus BoxLink::LinkWrite(DeviceHandle handle, std::span<const std::uint8_t> bytes) {
  std::uint32_t written = 0;
  return Locked([&] { return bridge_.Write(handle, bytes, written); });
}

BridgeStatus BoxLink::SendCommandByte(std::uint8_t byte) {
  m_txByte = byte;
  return LinkWrite(m_hDevice, std::span<const std::uint8_t>(&m_txByte, 1));
}

BridgeStatus BoxLink::SendCommandBlock(std::span<const std::uint8_t, 6> block) {
  return LinkWrite(m_hDevice, block);
}

BridgeStatus BoxLink::ReadReply(std::uint32_t count) {
  const std::uint32_t n = std::min<std::uint32_t>(count, static_cast<std::uint32_t>(m_rxBuf.size()));
  std::uint32_t got = 0;
  return LinkRead(m_hDevice, std::span<std::uint8_t>(m_rxBuf.data(), n), got);
}

BridgeStatus BoxLink::LinkRxQueue(std::uint32_t& bytesInQueue) {
  std::uint32_t queueStatus = 0;
  return Locked([&] { return bridge_.CheckRxQueue(m_hDevice, bytesInQueue, queueStatus); });
}

bool BoxLink::BlFinish() {
  if (m_hDevice == kNoHandle) return false;
  const std::uint8_t finish = kBlFinish;
  return LinkWrite(m_hDevice, std::span<const std::uint8_t>(&finish, 1)) == kBridgeOk;
}

void BoxLink::WaitAtLeast(std::uint32_t ms) { stelvane::WaitAtLeast(clock_, ms); }

BoxLink::QueueWait BoxLink::AwaitRxQueue(std::uint32_t needed, QueueErrorRule rule) {
  std::uint32_t queued = 0;
  return AwaitRxQueueSince(clock_.TickCount(), needed, queued, rule);
}

BoxLink::QueueWait BoxLink::AwaitRxQueueSince(std::uint32_t start, std::uint32_t needed,
                                              std::uint32_t& queued, QueueErrorRule rule) {
  bool queryFailed = false;
  // The deadline is read before each look at the queue, so the last look
  // comes after it has passed: a process descheduled beyond the whole wait
  // still sees a reply that arrived meanwhile.
  // Between two looks the wait pauses instead of spinning: a reply takes
  // the device far longer than a pause, and a spinning wait held a whole
  // core for the length of an update.
  while (queued < needed) {
    const std::uint32_t elapsed = TicksSince(start, clock_.TickCount());
    const bool expired = elapsed >= kReplyWaitMs;
    if (LinkRxQueue(queued) != kBridgeOk) {
      queryFailed = true;
      queued = 0;
      if (rule == QueueErrorRule::StopWaiting) return QueueWait::Failed;
    }
    if (expired) break;
    if (queued < needed) clock_.Pause((kReplyWaitMs - elapsed) * 1000);
  }
  if (queryFailed) return QueueWait::Failed;
  return queued < needed ? QueueWait::Missed : QueueWait::Enough;
}

}  // namespace stelvane
