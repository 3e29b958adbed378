// Finding, opening and following the program box, and the raw operations on
// it. Every bridge call holds g_csDevice for exactly that call.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>

#include "app/VXDlg.h"
#include "link/DeviceLock.h"
#include "link/HotPlug.h"
#include "link/Notification.h"

namespace stelvane {

namespace {

template <typename Fn>
BridgeStatus Locked(Fn&& call) {
  std::lock_guard<DeviceLock> hold(g_csDevice);
  return call();
}

std::string UpperCase(const ProductString& text) {
  std::string s(text.data());
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return s;
}

}  // namespace

int CVXDlg::FindAndOpenBox() {
  m_nDeviceCount = 0;
  std::uint32_t count = 0;
  if (Locked([&] { return bridge_.GetNumDevices(count); }) != kBridgeOk) {
    LogEvent("device search: the bridge could not list its devices");
    return 0;
  }
  m_nDeviceCount = count;
  if (m_nDeviceCount == 0) {
    LogSearch(0);
    return 0;
  }

  for (std::uint32_t i = 0; i < m_nDeviceCount; ++i) {
    ProductString vid{};
    if (Locked([&] { return bridge_.GetProductString(i, vid, kProductVid); }) != kBridgeOk) continue;
    if (UpperCase(vid) != kBoxVendorId) continue;
    ProductString pid{};
    if (Locked([&] { return bridge_.GetProductString(i, pid, kProductPid); }) != kBridgeOk) continue;
    if (UpperCase(pid) != kBoxProductId) continue;
    // Kept before the open, so it also names a match whose open failed.
    m_nDeviceIndex = i;
    if (LinkOpen(i, m_hDevice) == kBridgeOk) {
      LogSearch(1);
      return 1;
    }
  }
  LogSearch(0);
  return 0;
}

void CVXDlg::LogSearch(int found) {
  if (log_ == nullptr) return;
  std::string line = "device search: " + std::to_string(m_nDeviceCount) + " bridge device(s), ";
  if (found == 0) {
    line += "no program box opened";
  } else {
    // Asked only for the log, so that a session without one talks to the
    // bridge exactly as before.
    auto text = [&](std::uint32_t selector) {
      ProductString s{};
      if (Locked([&] { return bridge_.GetProductString(m_nDeviceIndex, s, selector); }) != kBridgeOk) {
        return std::string("?");
      }
      return std::string(s.data(), strnlen(s.data(), s.size()));
    };
    line += "program box " + std::string(kBoxVendorId) + ":" + std::string(kBoxProductId) +
            " opened (device " + std::to_string(m_nDeviceIndex) + ", path " + text(kProductLinkName) +
            ", serial " + text(kProductSerialNumber) + ", " + text(kProductDescription) + ")";
  }
  log_->Event(line);
  // Whatever is identified from now on is news.
  m_strLoggedIdentity.clear();
}

void CVXDlg::RegisterBoxNotification() {
  m_hDevNotify = window_.RegisterDeviceNotification(MakeBridgeNotifyFilter());
}

bool CVXDlg::OnDeviceChange(std::uint32_t event, std::span<const std::uint8_t> record) {
  if (event == kDeviceArrival) {
    LogEvent("device arrived");
    // Any arrival re-runs the search, whatever device it announces.
    const int found = FindAndOpenBox();
    m_bBoxTooOld = found == 0 ? 1 : 0;
    m_bUsbConnected = found;
  } else if (event == kDeviceRemoveComplete) {
    const DecodedNotify n = DecodeNotifyRecord(record);
    if (n.valid && n.deviceType == kDeviceTypeInterface && n.classId == kBridgeInterfaceGuid) {
      LogEvent("bridge device removed");
      // The open box's interface path is never recorded, so the path never
      // matches and every removal of a bridge device searches again. The stale
      // handle is left as it is: a later arrival overwrites it.
      m_bUsbConnected = FindAndOpenBox();
    }
  }
  UpdateIndicators();
  return true;
}

BridgeStatus CVXDlg::LinkOpen(std::uint32_t index, DeviceHandle& handle) {
  return Locked([&] { return bridge_.Open(index, handle); });
}

BridgeStatus CVXDlg::LinkClose(DeviceHandle handle) {
  return Locked([&] { return bridge_.Close(handle); });
}

BridgeStatus CVXDlg::LinkRead(DeviceHandle handle, std::span<std::uint8_t> buffer,
                              std::uint32_t& bytesRead) {
  return Locked([&] { return bridge_.Read(handle, buffer, bytesRead); });
}

BridgeStatus CVXDlg::LinkWrite(DeviceHandle handle, std::span<const std::uint8_t> bytes) {
  std::uint32_t written = 0;
  return Locked([&] { return bridge_.Write(handle, bytes, written); });
}

BridgeStatus CVXDlg::SendCommandByte(std::uint8_t byte) {
  m_txByte = byte;
  return LinkWrite(m_hDevice, std::span<const std::uint8_t>(&m_txByte, 1));
}

BridgeStatus CVXDlg::SendCommandBlock(std::span<const std::uint8_t, 6> block) {
  return LinkWrite(m_hDevice, block);
}

BridgeStatus CVXDlg::ReadReply(std::uint32_t count) {
  const std::uint32_t n = std::min<std::uint32_t>(count, static_cast<std::uint32_t>(m_rxBuf.size()));
  std::uint32_t got = 0;
  return LinkRead(m_hDevice, std::span<std::uint8_t>(m_rxBuf.data(), n), got);
}

BridgeStatus CVXDlg::LinkRxQueue(std::uint32_t& bytesInQueue) {
  std::uint32_t queueStatus = 0;
  return Locked([&] { return bridge_.CheckRxQueue(m_hDevice, bytesInQueue, queueStatus); });
}

bool CVXDlg::BlFinish() {
  if (m_hDevice == kNoHandle) return false;
  const std::uint8_t finish = kBlFinish;
  return LinkWrite(m_hDevice, std::span<const std::uint8_t>(&finish, 1)) == kBridgeOk;
}

void CVXDlg::WaitAtLeast(std::uint32_t ms) { stelvane::WaitAtLeast(clock_, ms); }

CVXDlg::QueueWait CVXDlg::AwaitRxQueue(std::uint32_t needed, QueueErrorRule rule) {
  std::uint32_t queued = 0;
  return AwaitRxQueueSince(clock_.TickCount(), needed, queued, rule);
}

CVXDlg::QueueWait CVXDlg::AwaitRxQueueSince(std::uint32_t start, std::uint32_t needed,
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
