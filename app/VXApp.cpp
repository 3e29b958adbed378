/*
 * Builds the dialog on the stack, alive only while InitInstance runs.
 */
#include "app/VXApp.h"

#include "app/VXDlg.h"

namespace stelvane {

bool CVXApp::InitInstance() {
  CVXDlg dialog(window_, bridge_, clock_);
  window_.RunModal(dialog);
  return false;
}

}  // namespace stelvane
