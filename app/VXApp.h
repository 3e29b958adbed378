#pragma once
#include "app/Clock.h"
#include "app/WindowSystem.h"
#include "link/UsbBridge.h"

namespace stelvane {

// The application: runs the main dialog modally and ends when it closes.
class CVXApp {
 public:
  CVXApp(IWindowSystem& window, IUsbBridge& bridge, IClock& clock)
      : window_(window), bridge_(bridge), clock_(clock) {}
  // False: the application ends when the dialog has closed.
  bool InitInstance();

 private:
  IWindowSystem& window_;
  IUsbBridge& bridge_;
  IClock& clock_;
};

}  // namespace stelvane
