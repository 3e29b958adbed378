#pragma once
// What a front end offers the program's composition beyond the controller's
// own port: how it shows the controller's view, how it hands device arrivals
// and removals to the controller on its own thread, and its event loop. The
// Qt and Win32 windows, the browser page and the command line's headless host
// each implement it; everything else about starting the program is written
// once (platform/factory/Composition.h).
#include <functional>
#include <string>
#include <string_view>

#include "port/HotPlug.h"
#include "port/WindowSystem.h"

namespace stelvane {

// The bar's state, which the front end only paints.
class CProcessCtrlEx;

class IFrontEnd {
 public:
  virtual ~IFrontEnd() = default;

  // The controller's window-system port.
  virtual IWindowSystem& WindowSystem() = 0;
  // What the front end shows beyond the controls: the bar's model, and the
  // identification texts as the version text's tooltip (asked for after
  // every event). A front end without a screen may ignore them.
  virtual void ShowView(const CProcessCtrlEx& bar, std::function<std::string()> tooltip) = 0;
  // Asks `source` for device arrivals and removals every `periodMs` (or
  // whenever its loop comes round) on the front end's own thread and hands
  // them to the controller as device-change events; null stops.
  virtual void SetHotPlugSource(IHotPlugSource* source, unsigned periodMs) = 0;
  // True when the window system itself delivers device notifications to a
  // window that registered for them (the controller registers at start-up).
  virtual bool ReceivesSystemNotifications() const { return false; }
  // Runs `task` once, after the controller has started and the loop runs.
  virtual void AfterStart(std::function<void()> task) = 0;
  // True once the window has been destroyed.
  virtual bool Destroyed() const = 0;
  // A failure of the program itself, outside the controller's own message
  // boxes (no bridge, the simulator's dumps could not be written): said where
  // this front end's user will see it.
  virtual void ReportError(std::string_view text) = 0;
};

}  // namespace stelvane
