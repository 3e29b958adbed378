// The three connection lamps: each pair has a grey and a green image in the
// same place, and exactly one of them is shown.
#include "port/Controls.h"
#include "app/VXDlg.h"

namespace stelvane {

// Every path sets all six lamp images, so the result depends only on m_bUsbConnected and
// m_nTarget, not on what was shown before.
void CVXDlg::UpdateIndicators() {
  // Setting the text does not itself request a repaint, so the bar is invalidated explicitly after
  // both changes.
  auto resetBar = [this] {
    m_progress.SetPos(0);
    m_progress.SetText("");
    window_.InvalidateControl(IDC_PROGRESS);
  };
  // Without USB the target is not consulted, so a leftover m_nTarget cannot light a lamp.
  if (m_bUsbConnected == 0) {
    window_.ShowControl(IDC_USB_LAMP_OFF, true);
    window_.ShowControl(IDC_USB_LAMP_ON, false);
    window_.ShowControl(IDC_BOX_LAMP_ON, false);
    window_.ShowControl(IDC_BOX_LAMP_OFF, true);
    window_.ShowControl(IDC_ESC_LAMP_OFF, true);
    window_.ShowControl(IDC_ESC_LAMP_ON, false);
    resetBar();
    return;
  }
  window_.ShowControl(IDC_USB_LAMP_ON, true);
  window_.ShowControl(IDC_USB_LAMP_OFF, false);
  switch (m_nTarget) {
    // With a target present the bar is left alone, so refreshing the lamps keeps its position and
    // text.
    case TARGET_BOX_BOOTLOADER:
      window_.ShowControl(IDC_BOX_LAMP_ON, true);
      window_.ShowControl(IDC_BOX_LAMP_OFF, false);
      window_.ShowControl(IDC_ESC_LAMP_OFF, true);
      window_.ShowControl(IDC_ESC_LAMP_ON, false);
      break;
    case TARGET_ESC:
      window_.ShowControl(IDC_ESC_LAMP_ON, true);
      window_.ShowControl(IDC_ESC_LAMP_OFF, false);
      window_.ShowControl(IDC_BOX_LAMP_OFF, true);
      window_.ShowControl(IDC_BOX_LAMP_ON, false);
      break;
    // USB is present but neither target is, so only the USB lamp stays green.
    default:
      window_.ShowControl(IDC_ESC_LAMP_OFF, true);
      window_.ShowControl(IDC_ESC_LAMP_ON, false);
      window_.ShowControl(IDC_BOX_LAMP_OFF, true);
      window_.ShowControl(IDC_BOX_LAMP_ON, false);
      resetBar();
      break;
  }
}

}  // namespace stelvane
