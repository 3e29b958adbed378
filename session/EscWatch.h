#pragma once
// Whether the ESC of the last update has left, for a bench that must never
// write the same ESC twice.
//
// One poll tick that ends without an ESC proves nothing: a reply dropped or
// late, a failed read, a box that re-enumerates, or the ESC restarting into
// its application after the update all look like that for a tick or two. The
// ESC counts as gone only when the poll has positively found none (the box
// took every question without an error and no ESC answered) on consecutive
// ticks spanning at least kEscGoneAfterMs. Any other tick (an ESC found, a
// link error, no box) starts the count afresh.
#include <cstdint>
#include <span>

#include "port/Clock.h"
#include "port/Controls.h"
#include "app/VXDlg.h"
#include "port/WindowSystem.h"
#include "session/CountingBridge.h"

namespace stelvane::session {

inline constexpr std::uint32_t kEscGoneAfterMs = 2000;

class EscAbsence {
 public:
  // What one tick starting at `now` showed: true only for a positive "no ESC".
  void Note(bool noEsc, std::uint32_t now) {
    if (!noEsc) {
      running_ = false;
      return;
    }
    if (!running_) {
      running_ = true;
      since_ = now;
    }
    if (now - since_ >= kEscGoneAfterMs) gone_ = true;
  }
  // Forgets what was seen: the ESC just updated is taken to be there.
  void Restart() {
    running_ = false;
    gone_ = false;
  }
  // Stays true once seen, until the next Restart.
  bool Gone() const { return gone_; }

 private:
  bool running_ = false;      // in a run of ticks that found no ESC
  std::uint32_t since_ = 0;  // start of the run's first tick
  bool gone_ = false;
};

// Hands every event to the controller and judges each poll tick by what the
// controller found and what the link reported meanwhile.
class PollTickWatch final : public IDialogEvents {
 public:
  PollTickWatch(CVXDlg& dlg, const CountingBridge& link, IClock& clock)
      : dlg_(dlg), link_(link), clock_(clock) {}

  EscAbsence& Absence() { return absence_; }

  bool OnInitDialog() override { return dlg_.OnInitDialog(); }
  void OnTimer(std::uint32_t timerId) override {
    const std::uint64_t writes = link_.Writes();
    const std::uint64_t failures = link_.Failures();
    const std::uint32_t start = clock_.TickCount();
    dlg_.OnTimer(timerId);
    if (timerId != kPollTimerId) return;
    // A tick that asked nothing (no box, or no mode yet) or met an error
    // shows nothing about the ESC.
    const bool noEsc = dlg_.UsbConnected() && link_.Writes() > writes &&
                       link_.Failures() == failures && dlg_.Target() != TARGET_ESC;
    absence_.Note(noEsc, start);
  }
  bool OnDeviceChange(std::uint32_t event, std::span<const std::uint8_t> record) override {
    return dlg_.OnDeviceChange(event, record);
  }
  void OnCommand(int controlId) override { dlg_.OnCommand(controlId); }
  void OnCancel() override { dlg_.OnCancel(); }
  void OnLButtonDown(std::uint32_t flags, int x, int y) override { dlg_.OnLButtonDown(flags, x, y); }
  void OnSysCommand(std::uint32_t command, std::intptr_t parameter) override {
    dlg_.OnSysCommand(command, parameter);
  }

 private:
  CVXDlg& dlg_;
  const CountingBridge& link_;
  IClock& clock_;
  EscAbsence absence_;
};

}  // namespace stelvane::session
