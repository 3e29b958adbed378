// Placeholder until the box update procedure lands.
#include "app/VXDlg.h"

namespace stelvane {
void CVXDlg::UpdateBoxFirmware() {
  window_.MessageBox("Box update is not available in this build.", AppName(), MbIcon::Stop, MbButtons::Ok);
  m_lastOutcome = UpdateOutcome::Failed;
}
}  // namespace stelvane
