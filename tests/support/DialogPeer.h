#pragma once
// The tests' one way into the controller's private state: every field by
// reference, under the name the controller gives it (the device's among them,
// which live in the controller's link). Tests write
// `Peer(h.dlg).m_nTarget = TARGET_ESC;` where a front end could only read
// through the controller's view.
#include "app/VXDlg.h"

namespace stelvane {

class CVXDlgTestPeer {
 public:
  explicit CVXDlgTestPeer(CVXDlg& d)
      : m_strHexFilePath(d.m_strHexFilePath),
        m_hDevice(d.m_link.m_hDevice),
        m_nDeviceCount(d.m_nDeviceCount),
        m_blInfo(d.m_blInfo),
        m_strDevicePath(d.m_link.m_strDevicePath),
        m_nDeviceIndex(d.m_link.m_nDeviceIndex),
        m_rxBuf(d.m_link.m_rxBuf),
        m_txByte(d.m_link.m_txByte),
        m_bBoxTooOld(d.m_bBoxTooOld),
        m_bUsbConnected(d.m_bUsbConnected),
        m_nTarget(d.m_nTarget),
        m_flashImage(d.m_flashImage),
        m_pageUsed(d.m_pageUsed),
        m_nLastAppPage(d.m_nLastAppPage),
        m_strExeFolder(d.m_strExeFolder),
        m_imageInfo(d.m_imageInfo),
        m_hDevNotify(d.m_hDevNotify),
        m_bVersionShown(d.m_bVersionShown),
        m_nMode(d.m_nMode),
        m_progress(d.m_progress),
        m_strVersion(d.m_strVersion),
        m_strBoxVersion(d.m_strBoxVersion),
        m_lastOutcome(d.m_lastOutcome),
        m_bPolling(d.m_bPolling),
        m_bUpdating(d.m_bUpdating),
        m_bCloseRequested(d.m_bCloseRequested),
        m_bDestroyed(d.m_bDestroyed),
        m_bSearchAtNextTick(d.m_bSearchAtNextTick) {}

  std::string& m_strHexFilePath;
  DeviceHandle& m_hDevice;
  std::uint32_t& m_nDeviceCount;
  BootloaderInfo& m_blInfo;
  std::string& m_strDevicePath;
  std::uint32_t& m_nDeviceIndex;
  std::array<std::uint8_t, 255>& m_rxBuf;
  std::uint8_t& m_txByte;
  std::uint8_t& m_bBoxTooOld;
  std::int32_t& m_bUsbConnected;
  std::int32_t& m_nTarget;
  FlashImage& m_flashImage;
  PageFlags& m_pageUsed;
  std::uint8_t& m_nLastAppPage;
  std::string& m_strExeFolder;
  ImageInfo& m_imageInfo;
  NotifyHandle& m_hDevNotify;
  std::int32_t& m_bVersionShown;
  std::int32_t& m_nMode;
  CProcessCtrlEx& m_progress;
  std::string& m_strVersion;
  std::string& m_strBoxVersion;
  UpdateOutcome& m_lastOutcome;
  bool& m_bPolling;
  bool& m_bUpdating;
  bool& m_bCloseRequested;
  bool& m_bDestroyed;
  bool& m_bSearchAtNextTick;
};

inline CVXDlgTestPeer Peer(CVXDlg& d) { return CVXDlgTestPeer(d); }

}  // namespace stelvane
