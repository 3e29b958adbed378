// Placeholder until the ESC update procedure lands.
#include "app/VXDlg.h"

namespace stelvane {
void CVXDlg::UpdateEscFirmware() {
  window_.MessageBox("ESC update is not available in this build.", AppName(), MbIcon::Stop, MbButtons::Ok);
  m_lastOutcome = UpdateOutcome::Failed;
}
bool CVXDlg::CheckUpdateFileVersion(const std::string&) { return false; }
}  // namespace stelvane
