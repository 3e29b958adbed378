#pragma once
// The real window host and controller on the built-in simulator, started as
// the program starts them, with the poll timer's ticks left to the test.
#include <gtest/gtest.h>

#include <QTest>
#include <memory>

#include "port/Controls.h"
#include "app/VXDlg.h"
#include "platform/factory/Composition.h"
#include "platform/qt/QtWindowSystem.h"
#include "platform/qt/SkinWidgets.h"
#include "tests/qt/QtTestSupport.h"
#include "tests/support/DialogPeer.h"

namespace stelvane::testing {

class DesktopFixture : public ::testing::Test {
 protected:
  explicit DesktopFixture(const std::string& world = "esc") {
    BridgeRequest request;
    request.simulate = world;
    log_.AddSink([this](const std::string& line) { logMemory_.Add(line); });
    composition_ = std::make_unique<Composition>(request, clock_, &log_, "stelvane-link");
    window_ = std::make_unique<qt::QtWindowSystem>();
    window_->OfferLog([this] { return logMemory_.Text(); });
    dlg_ = &composition_->Build(*window_);
    window_->Attach(*dlg_);
  }
  ~DesktopFixture() override {
    std::string error;
    composition_->Finish(error);
    window_.reset();
    composition_.reset();
  }

  // Starts the window; the poll timer is stopped unless `polling`.
  void Start(bool polling = false) {
    window_->Start();
    if (!polling) window_->KillTimer(kPollTimerId);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window()));
    Settle();
  }
  // Lets pending paints happen.
  static void Settle() { QTest::qWait(30); }

  qt::SkinnedWindow& Window() { return window_->Window(); }
  QWidget* Control(int id) { return window_->Control(id); }
  CVXDlgTestPeer State() { return Peer(*dlg_); }
  QImage Face() { return Window().Face(); }

  SystemClock clock_;
  // As the program keeps it: in memory, for "Save log...".
  SystemWallClock wallClock_;
  LogMemory logMemory_{kWindowLogLines};
  SessionLog log_{wallClock_, ""};
  std::unique_ptr<Composition> composition_;
  std::unique_ptr<qt::QtWindowSystem> window_;
  CVXDlg* dlg_ = nullptr;
};

}  // namespace stelvane::testing
