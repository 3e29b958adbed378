// Finding, opening and following the program box. Every bridge call holds
// the link's lock for exactly that call.
#include "app/VXDlg.h"
#include "link/DeviceScan.h"
#include "port/HotPlug.h"
#include "link/Notification.h"

namespace stelvane {

DeviceScan CVXDlg::LinkScan() {
  return DeviceScan(m_link.Bridge(), [this](const std::function<BridgeStatus()>& call) { return m_link.Locked(call); });
}

int CVXDlg::FindAndOpenBox() {
  DeviceScan scan = LinkScan();
  m_nDeviceCount = 0;
  std::uint32_t count = 0;
  if (scan.Count(count) != kBridgeOk) {
    LogEvent("device search: the bridge could not list its devices");
    return 0;
  }
  m_nDeviceCount = count;
  if (m_nDeviceCount == 0) {
    LogSearch(0);
    return 0;
  }

  for (std::uint32_t i = 0; i < m_nDeviceCount; ++i) {
    if (!scan.IsBox(i)) continue;
    if (m_link.OpenDevice(i) == kBridgeOk) {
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
    // Asked only for the log: a session without one sends the bridge no
    // request beyond the search itself.
    DeviceScan scan = LinkScan();
    const std::uint32_t i = m_link.DeviceIndex();
    line += "program box " + std::string(kBoxVendorId) + ":" + std::string(kBoxProductId) +
            " opened (device " + std::to_string(i) + ", path " + scan.TextOr(i, kProductLinkName, "?") +
            ", serial " + scan.TextOr(i, kProductSerialNumber, "?") + ", " +
            scan.TextOr(i, kProductDescription, "?") + ")";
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

}  // namespace stelvane
