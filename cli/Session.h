#pragma once
// The device side of a command: the bridge the factory gives (the built-in
// simulator or the real one, traced when asked), the headless window host and the one controller, wired so that
// everything the controller shows reaches the console. Commands drive the
// controller through the host as a user would drive the window.
#include <cstdint>
#include <functional>
#include <memory>

#include "app/Clock.h"
#include "app/VXDlg.h"
#include "cli/Console.h"
#include "cli/Errors.h"
#include "cli/Options.h"
#include "platform/factory/BridgeFactory.h"
#include "platform/headless/HeadlessWindow.h"

namespace stelvane::cli {

class Session {
 public:
  // Throws Failure when there is no bridge to use.
  Session(const Options& options, Console& console);
  ~Session();

  IUsbBridge& Bridge() { return bridge_->Bridge(); }
  BridgeConnection& Connection() { return *bridge_; }
  HeadlessWindow& Window() { return *window_; }
  CVXDlg& Dialog() { return *dlg_; }

  // Starts the controller as the window's creation would.
  void Start();
  // Runs events and poll ticks until `done` or --timeout passes.
  bool WaitFor(const std::function<bool()>& done);
  // Chooses the mode as the radio buttons (and REPAIR MODE) would.
  void ChooseMode(bool esc, bool repair);

  // Writes the simulator's dumps, also after a failure; `status` stays
  // Ok only when they could be written.
  Status Finish(Status status);

 private:
  std::uint32_t TimeoutMs() const;
  void DrawBar();

  const Options& options_;
  Console& console_;
  SystemClock clock_;
  std::unique_ptr<BridgeConnection> bridge_;
  std::unique_ptr<HeadlessWindow> window_;
  std::unique_ptr<CVXDlg> dlg_;
  bool finished_ = false;
  bool barDirty_ = false;
};

}  // namespace stelvane::cli
