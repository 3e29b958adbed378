// The exchange rules every bootloader command follows.
#include "link/BoxLink.h"

namespace stelvane {

bool BoxLink::BlSend(std::span<const std::uint8_t> command) {
  if (m_hDevice == kNoHandle) return false;
  return LinkWrite(m_hDevice, command) == kBridgeOk;
}

BoxLink::BlWait BoxLink::BlAwaitReply(std::span<std::uint8_t> reply, QueueErrorRule rule) {
  if (m_hDevice == kNoHandle) return BlWait::Failed;
  switch (AwaitRxQueue(static_cast<std::uint32_t>(reply.size()), rule)) {
    case QueueWait::Failed: return BlWait::Failed;
    case QueueWait::Missed:
      // The poll's misses are routine; one during an update is worth a line.
      if (m_bUpdating) LogEvent("bootloader reply of " + std::to_string(reply.size()) + " byte(s) missed (100 ms)");
      return BlWait::Missed;  // too few bytes: leave them queued
    case QueueWait::Enough: break;
  }
  std::uint32_t got = 0;
  return LinkRead(m_hDevice, reply, got) == kBridgeOk ? BlWait::Received : BlWait::Failed;
}

}  // namespace stelvane
