// Start-up of the main window and the answers of its buttons.
#include <gtest/gtest.h>

#include "port/Controls.h"
#include "tests/support/DialogHarness.h"
#include "tests/support/DialogPeer.h"

namespace stelvane::testing {
namespace {

using Op = FakeBridge::Op;

TEST(StartUp, RegistersSetsTimeoutsFindsTheBoxLaysOutAndStartsThePoll) {
  DialogHarness h;
  EXPECT_TRUE(h.dlg.OnInitDialog());

  ASSERT_EQ(h.window.Registrations().size(), 1u);
  // The next two lines index the call list, so the test must stop here if start-up made fewer than
  // two calls.
  ASSERT_GE(h.bridge.calls.size(), 2u);
  EXPECT_EQ(h.bridge.calls[0].op, Op::SetTimeouts);  // before any device is touched
  EXPECT_EQ(h.bridge.calls[1].op, Op::Count);
  EXPECT_EQ(h.bridge.readTimeout, 2000u);
  EXPECT_EQ(h.bridge.writeTimeout, 2000u);
  // After start-up the USB flag is already 1 while the path still reads "Invalid", so the flag
  // alone does not tell that a path has been stored.
  EXPECT_EQ(Peer(h.dlg).m_bUsbConnected, 1);
  EXPECT_EQ(Peer(h.dlg).m_strDevicePath, "Invalid");

  struct Place { int id, x, y, w, h; };
  for (const Place p : {Place{IDC_REPAIR_MODE, 19, 62, 20, 20}, Place{IDC_PROGRAM_BOX, 19, 102, 20, 20},
                        Place{IDC_ESC, 19, 127, 20, 20}, Place{IDC_BOX_LAMP_ON, 14, 290, 16, 16},
                        Place{IDC_ESC_LAMP_OFF, 252, 290, 16, 16}, Place{IDC_USB_LAMP_ON, 465, 290, 16, 16},
                        Place{IDC_SELECT, 16, 234, 65, 25}, Place{IDC_VERSION_TEXT, 106, 200, 120, 15},
                        Place{IDC_PROGRESS, 92, 234, 400, 25}, Place{IDC_MINIMIZE, 520, 4, 28, 23},
                        Place{IDC_CLOSE, 554, 4, 40, 23}}) {
    const auto& c = h.window.Control(p.id);
    // The four numbers are compared as one array, so a failure prints the whole rectangle beside
    // the control's id.
    EXPECT_EQ((std::array<int, 4>{c.x, c.y, c.width, c.height}), (std::array<int, 4>{p.x, p.y, p.w, p.h}))
        << "control " << p.id;
  }
  EXPECT_EQ(Peer(h.dlg).m_progress.Upper(), 100);
  EXPECT_EQ(Peer(h.dlg).m_progress.Text(), "");
  EXPECT_TRUE(h.window.TimerRunning(kPollTimerId));
  EXPECT_EQ(h.window.TimerPeriod(kPollTimerId), 1000u);
  EXPECT_TRUE(h.window.Messages().empty());
  EXPECT_FALSE(h.window.Control(IDC_PROGRAM_BOX).checked);
  EXPECT_FALSE(h.window.Control(IDC_ESC).checked);
}

TEST(StartUp, TimeoutFailureIsReportedAndStartUpGoesOn) {
  DialogHarness h;
  // Armed before OnInitDialog, because setting the time-outs is the first bridge call start-up
  // makes.
  h.bridge.FailNext(Op::SetTimeouts);
  h.dlg.OnInitDialog();
  ASSERT_EQ(h.window.Messages().size(), 1u);
  const auto& m = h.window.Messages()[0];
  EXPECT_EQ(m.text, "Unable to set Read/Write Timeouts!");
  EXPECT_EQ(m.caption, kTestAppName);
  EXPECT_EQ(m.icon, MbIcon::None);
  EXPECT_EQ(Peer(h.dlg).m_bUsbConnected, 1);
  EXPECT_TRUE(h.window.TimerRunning(kPollTimerId));
}

// The two flags act at different moments: boxAtStart false takes the device away before Init,
// while unplugged clears the USB flag after a normal Init.
struct SelectCase {
  const char* name;
  bool boxAtStart;
  bool unplugged;
  const char* text;
  const char* caption;
  MbIcon icon;
};

class SelectAnswers : public ::testing::TestWithParam<SelectCase> {};

TEST_P(SelectAnswers, ShowTheirMessage) {
  const SelectCase& c = GetParam();
  DialogHarness h;
  if (!c.boxAtStart) h.bridge.devices[0].present = false;
  h.Init();
  if (c.unplugged) Peer(h.dlg).m_bUsbConnected = 0;
  // 40 is a marker: any value but 0 shows whether OnSelect emptied the bar or left it alone.
  Peer(h.dlg).m_progress.SetPos(40);
  h.dlg.OnSelect();
  ASSERT_EQ(h.window.Messages().size(), 1u);
  const auto& m = h.window.Messages()[0];
  EXPECT_EQ(m.text, c.text);
  EXPECT_EQ(m.caption, c.caption);
  EXPECT_EQ(m.icon, c.icon);
  EXPECT_EQ(m.buttons, MbButtons::Ok);
  // A refusal counts as a failed update even though no file was chosen; no file answer is queued
  // here.
  EXPECT_EQ(Peer(h.dlg).m_lastOutcome, UpdateOutcome::Failed);
  // The bar is emptied only once the connection checks have passed.
  EXPECT_EQ(Peer(h.dlg).m_progress.Pos(), std::string(c.text) == "Device Connection Error!" ? 0 : 40);
}

// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores. NothingFoundYet keeps the USB flag at 1, passes the connection checks and is
// the one case that expects the bar at 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, SelectAnswers,
    ::testing::Values(SelectCase{"NoBoxAtStart", false, false, "error handle", kTestAppName, MbIcon::None},
                      SelectCase{"Unplugged", true, true, "USB Connection Error!", "Tarvo", MbIcon::Stop},
                      SelectCase{"NothingFoundYet", true, false, "Device Connection Error!", "Tarvo",
                                 MbIcon::Stop}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(ModeButtons, EachClickSetsTheModeClearsTheVersionFlagAndSendsTheFinishByte) {
  DialogHarness h;
  h.Init();
  h.window.SetTimer(kPollTimerId, 60000);  // keep the poll out of this test
  struct Step { int click; std::int32_t mode; int unchecked; };
  // The ESC button is clicked twice in a row to show that a repeated click is no toggle: the
  // button stays checked and the byte goes out again.
  for (const Step s : {Step{IDC_PROGRAM_BOX, MODE_PROGRAM_BOX, IDC_ESC}, Step{IDC_ESC, MODE_ESC, IDC_PROGRAM_BOX},
                       Step{IDC_ESC, MODE_ESC, IDC_PROGRAM_BOX}}) {
    h.bridge.calls.clear();
    // Set to 1 before each click, so the 0 seen afterwards can only come from that click.
    Peer(h.dlg).m_bVersionShown = 1;
    h.window.PostCommand(s.click);
    // PostCommand only queues the click; the handler runs in this dispatch.
    ASSERT_TRUE(h.window.DispatchOne());
    EXPECT_EQ(Peer(h.dlg).m_nMode, s.mode);
    EXPECT_EQ(Peer(h.dlg).m_bVersionShown, 0);
    EXPECT_TRUE(h.window.Control(s.click).checked);
    EXPECT_FALSE(h.window.Control(s.unchecked).checked);
    EXPECT_EQ(h.bridge.Writes(), (std::vector<std::vector<std::uint8_t>>{{0x05}}));
  }
}

TEST(WindowButtons, MinimizeCloseDragAndAbout) {
  DialogHarness h;
  h.Init();
  h.window.PostCommand(IDC_MINIMIZE);
  h.window.DispatchOne();
  EXPECT_TRUE(h.window.Minimized());
  EXPECT_FALSE(h.window.Destroyed());

  h.dlg.OnLButtonDown(1, 300, 17);
  EXPECT_EQ(h.window.Drags(), (std::vector<std::pair<int, int>>{{300, 17}}));
  h.dlg.OnSysCommand(0xF020, 0);  // minimize from the system menu: not ours
  // The low four bits of a system command's id are reserved for Windows and must be masked off:
  // 0x13 & 0xFFF0 gives 0x10, the about entry. The count of 1 also shows that 0xF020 above opened
  // nothing.
  h.dlg.OnSysCommand(16 | 0x3, 0);
  EXPECT_EQ(h.window.AboutShown(), 1);

  h.window.PostCancel();  // Escape closes like the close button
  h.window.DispatchOne();
  EXPECT_TRUE(h.window.Destroyed());
}

TEST(WindowButtons, DisabledControlsIgnoreClicksAndEnableUpdateControlsLeavesWindowButtons) {
  DialogHarness h;
  h.Init();
  h.dlg.EnableUpdateControls(false);
  for (int id : {IDC_SELECT, IDC_PROGRAM_BOX, IDC_ESC, IDC_REPAIR_MODE}) {
    EXPECT_FALSE(h.window.Control(id).enabled) << id;
  }
  EXPECT_TRUE(h.window.Control(IDC_MINIMIZE).enabled);
  EXPECT_TRUE(h.window.Control(IDC_CLOSE).enabled);
  // Emptied just before the click, so that the check below sees only what the click caused.
  h.bridge.calls.clear();
  h.window.PostCommand(IDC_ESC);
  h.window.DispatchOne();
  EXPECT_EQ(Peer(h.dlg).m_nMode, 0);
  EXPECT_TRUE(h.bridge.calls.empty());
}

TEST(Paths, ExecutableFolderIsCutAtTheLastSeparator) {
  VirtualClock clock;
  FakeBridge bridge(&clock);
  struct Case { const char* path; const char* folder; };
  // A separator at position 0 leaves nothing in front of it, so "/stelvane" gives the same empty
  // folder as a name without any separator.
  for (const Case c : {Case{"/opt/stelvane/bin/stelvane", "/opt/stelvane/bin"}, Case{"stelvane", ""},
                       Case{"/stelvane", ""}}) {
    HeadlessWindow window(clock, c.path, "stelvane");
    CVXDlg dlg(window, bridge, clock);
    EXPECT_EQ(dlg.ExecutableFolder(), c.folder) << c.path;
  }
  // No cut of long paths.
  const std::string deep = "/" + std::string(300, 'd') + "/x/stelvane";
  HeadlessWindow window(clock, deep, "stelvane");
  CVXDlg dlg(window, bridge, clock);
  // The path has 312 characters and "/stelvane" takes 9 of them, so a folder of 303 must come
  // back, longer than the 260 of Windows' MAX_PATH.
  EXPECT_EQ(dlg.ExecutableFolder(), deep.substr(0, deep.size() - 9));
}

TEST(Clock, WaitsSurviveTheTickCounterWrap) {
  // The counter starts 16 ticks before it wraps, so a wait of 100 ends at 84 or a little later.
  VirtualClock clock(0xFFFFFFF0u);
  WaitAtLeast(clock, 100);
  EXPECT_GE(clock.Now(), 100u - 0x10u);
  // This bound also catches a wait that returns at once: the clock would still read 0xFFFFFFF0,
  // which passes the check above but not this one.
  EXPECT_LT(clock.Now(), 0x1000u);  // did not run a whole 32-bit turn
  // Unsigned subtraction carries across the wrap: 0x10 - 0xFFFFFFF0 is 0x20 modulo 2^32, 16 ticks
  // before the wrap and 16 after.
  EXPECT_EQ(TicksSince(0xFFFFFFF0u, 0x00000010u), 0x20u);
}

}  // namespace
}  // namespace stelvane::testing
