// The exchange rules every bootloader command follows.
#include "app/VXDlg.h"

namespace stelvane {

// True means only that the bridge took the write; the box's answer is fetched separately with
// BlAwaitReply.
bool CVXDlg::BlSend(std::span<const std::uint8_t> command) {
  if (m_hDevice == kNoHandle) return false;
  return LinkWrite(m_hDevice, command) == kBridgeOk;
}

// Polls the queue without sleeping until the whole reply is there or kReplyWaitMs has passed, then
// reads it in one call.
CVXDlg::BlWait CVXDlg::BlAwaitReply(std::span<std::uint8_t> reply, QueueErrorRule rule) {
  if (m_hDevice == kNoHandle) return BlWait::Failed;
  const auto needed = static_cast<std::uint32_t>(reply.size());
  std::uint32_t queued = 0;
  bool queryFailed = false;
  const std::uint32_t start = clock_.TickCount();
  while (queued < needed && TicksSince(start, clock_.TickCount()) < kReplyWaitMs) {
    if (LinkRxQueue(queued) != kBridgeOk) {
      queryFailed = true;
      // Zeroed so that a count left by a failed query cannot end the loop.
      queued = 0;
      if (rule == QueueErrorRule::StopWaiting) return BlWait::Failed;
    }
  }
  if (queryFailed) return BlWait::Failed;
  // Too few bytes: leave them queued, read nothing.
  if (queued < needed) return BlWait::Missed;
  std::uint32_t got = 0;
  return LinkRead(m_hDevice, reply, got) == kBridgeOk ? BlWait::Received : BlWait::Failed;
}

}  // namespace stelvane
