// SELECT on a box in its bootloader: choose a hex image, check it against the
// chip table and the identified box, then load it.
#include "port/Controls.h"
#include "app/VXDlg.h"
#include "box_update/ImageChecks.h"
#include "ui/IdentityText.h"

namespace stelvane {

namespace {

constexpr char kHexExtension[] = "hex";
constexpr char kHexFilter[] = "Hex Files (*.hex)|*.hex|All Files (*.*)|*.*|";

}  // namespace

std::uint8_t CVXDlg::LogImage() {
  const std::uint8_t last = LastUsedPage();
  if (log_ != nullptr) {
    const ImageInfo info = ReadImageInfo(last);
    log_->Event("box update: image read, last used page " + std::to_string(last) + ", device code " +
                DeviceCodeText(info.deviceCode) + ", version " + ImageVersionText(info));
  }
  return last;
}

void CVXDlg::UpdateBoxFirmware() {
  const auto path = window_.OpenFileDialog(kHexExtension, kHexFilter);
  if (!path) {
    m_lastOutcome = UpdateOutcome::Cancelled;
    return;
  }
  // The poll would send the box out of its bootloader and reopen the link
  // between two commands; it stays off until the controls are back.
  window_.KillTimer(kPollTimerId);
  EnableUpdateControls(false);
  m_strHexFilePath = *path;

  auto refuse = [&](const std::string& text) {
    window_.MessageBox(text, AppName(), MbIcon::None, MbButtons::Ok);
    m_lastOutcome = UpdateOutcome::Failed;
  };
  if (!ReadHexImage()) {
    refuse(kHexReadError);
  } else if (const std::uint8_t last = LogImage(); !IsLastAppPageOfAnyChip(last)) {
    refuse(kDeviceNotSupported);
  } else if (m_imageInfo = ReadImageInfo(last); FindBootDevice(m_imageInfo.deviceCode) == nullptr) {
    refuse(kDeviceCodeUnknown);
  } else if (const std::string mismatch =
                 ChipEndMismatchText(last, *FindBootDevice(m_imageInfo.deviceCode));
             !mismatch.empty()) {
    refuse(mismatch);
  } else if (m_imageInfo.deviceCode != m_blInfo.deviceCode) {
    refuse(kDeviceCodeMismatch);
  } else {
    LoadBoxImage();
    // The box leaves its bootloader whatever happened, also after a No.
    m_link.BlFinish();
  }

  EnableUpdateControls(true);
  m_bVersionShown = 0;
  window_.SetTimer(kPollTimerId, kPollPeriodMs);
}

}  // namespace stelvane
