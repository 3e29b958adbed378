#pragma once
// The device side of a command: the program started as every front end
// starts it (the built-in simulator or the real bridge, traced when asked, and
// the one controller) on the headless window host, wired so that everything
// the controller shows reaches the console. Commands drive the
// controller through the host as a user would drive the window.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/VXDlg.h"
#include "session/Output.h"
#include "session/CountingBridge.h"
#include "session/Errors.h"
#include "session/EscWatch.h"
#include "session/Options.h"
#include "session/WatchClock.h"
#include "platform/factory/Composition.h"
#include "platform/headless/HeadlessWindow.h"

namespace stelvane::session {

// The program's name, in the session log and where the window host keeps
// its files.
inline constexpr char kAppName[] = "stelvane";

// A wait's length as the notes say it, "10 s" or "0.5 s".
std::string Seconds(double s);

// Ends a run whose composition has no bridge, its ending logged: a malformed
// --simulate text is a usage error, no bridge at all a failure.
void RequireBridge(Composition& composition);

// The refusal when several boxes are attached and none was chosen: each with
// the --device that chooses it.
std::string SeveralBoxesText(const std::vector<BoxEntry>& boxes);

class Session {
 public:
  // Throws Failure when there is no bridge to use, UsageError when several
  // boxes are attached and --device does not choose one.
  Session(const Options& options, Output& console);
  // One box (`device`, its path) of a bench on every box: the bridge and its
  // hot-plug are shared, each box's session runs on a thread of its own and
  // is made on it.
  Session(const Options& options, Output& console, BridgeConnection& shared,
          IHotPlugSource& hotPlug, const std::string& device);
  ~Session();

  IUsbBridge& Bridge() { return *counting_; }
  // The box chosen with --device; empty for the one box.
  const std::string& Device() const { return composition_->Bridge().Selector(); }
  BridgeConnection& Connection() { return composition_->Connection(); }
  HeadlessWindow& Window() { return *window_; }
  CVXDlg& Dialog() { return *dlg_; }

  // Starts the controller as the window's creation would.
  void Start();
  // Whether the ESC of the last update has left (see EscWatch.h); after Start.
  EscAbsence& Absence();
  // Shows the bar as the controller last set it, when it changed.
  void ShowBar() { DrawBar(); }
  // Runs events and poll ticks until `done` or --timeout passes (never,
  // with `unlimited`). Throws Interrupted on Ctrl-C (see Watch).
  bool WaitFor(const std::function<bool()>& done, bool unlimited = false);
  // What a note on a long silence says the program waits for, outside an
  // update (e.g. "an ESC"); empty for no note.
  void SetWaitingFor(std::string what) { waitingFor_ = std::move(what); }
  // Writes to the device since the start; see CountingBridge.
  std::uint64_t DeviceWrites() const { return counting_->Writes(); }
  // A first Ctrl-C came during an update and let it run to its ending.
  bool EndingAsked() const { return endingAsked_; }
  // Chooses the mode as the radio buttons (and REPAIR MODE) would.
  void ChooseMode(bool esc, bool repair);

  // Writes the simulator's dumps, also after a failure; `status` stays
  // Ok only when they could be written.
  Status Finish(Status status);

 private:
  void Wire();
  std::uint32_t TimeoutMs() const;
  void DrawBar();
  // Looks out at every tick of the clock: an interruption (the first during
  // an update lets it run to its ending, as closing the window does; any
  // other stops at once) and, on a terminal, a silence of over two seconds.
  void Watch(std::uint32_t now);
  std::string WaitingFor() const;

  const Options& options_;
  Output& console_;
  WatchClock clock_;
  std::unique_ptr<Composition> composition_;
  std::unique_ptr<CountingBridge> counting_;
  std::unique_ptr<HeadlessWindow> window_;
  CVXDlg* dlg_ = nullptr;
  // Between the window and the controller, to see each tick's result.
  std::unique_ptr<PollTickWatch> events_;
  bool finished_ = false;
  bool barDirty_ = false;
  std::string waitingFor_;
  int interruptsSeen_ = 0;
  bool endingAsked_ = false;
  bool stopping_ = false;
  std::uint64_t consoleWrites_ = 0;
  std::uint32_t silentSince_ = 0;
  std::uint32_t nextNoteAfterMs_ = 0;
};

}  // namespace stelvane::session
