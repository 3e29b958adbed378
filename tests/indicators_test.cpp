// The connection lamps and the bar reset that goes with them.
#include <gtest/gtest.h>

#include "port/Controls.h"
#include "tests/support/DialogHarness.h"
#include "tests/support/DialogPeer.h"

namespace stelvane::testing {
namespace {

struct LampCase {
  const char* name;
  std::int32_t connected;
  std::int32_t target;
  bool usb, box, esc;  // green shown
  bool barReset;
};

class Lamps : public ::testing::TestWithParam<LampCase> {};

TEST_P(Lamps, ShowExactlyOneImageOfEachPair) {
  const LampCase& c = GetParam();
  DialogHarness h;
  h.Init();
  Peer(h.dlg).m_bUsbConnected = c.connected;
  Peer(h.dlg).m_nTarget = c.target;
  Peer(h.dlg).m_progress.SetPos(100);
  Peer(h.dlg).m_progress.SetText("Update Successfull!");
  for (int pass = 0; pass < 2; ++pass) {  // a second refresh changes nothing
    h.dlg.UpdateIndicators();
    auto& w = h.window;
    EXPECT_EQ(w.Control(IDC_USB_LAMP_ON).visible, c.usb);
    EXPECT_NE(w.Control(IDC_USB_LAMP_OFF).visible, c.usb);
    EXPECT_EQ(w.Control(IDC_BOX_LAMP_ON).visible, c.box);
    EXPECT_NE(w.Control(IDC_BOX_LAMP_OFF).visible, c.box);
    EXPECT_EQ(w.Control(IDC_ESC_LAMP_ON).visible, c.esc);
    EXPECT_NE(w.Control(IDC_ESC_LAMP_OFF).visible, c.esc);
    EXPECT_EQ(Peer(h.dlg).m_progress.Pos(), c.barReset ? 0 : 100);
    EXPECT_EQ(Peer(h.dlg).m_progress.Text(), c.barReset ? "" : "Update Successfull!");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Lamps,
    ::testing::Values(LampCase{"Disconnected", 0, TARGET_NONE, false, false, false, true},
                      LampCase{"DisconnectedWithStaleEscTarget", 0, TARGET_ESC, false, false, false, true},
                      LampCase{"ConnectedNothingReady", 1, TARGET_NONE, true, false, false, true},
                      LampCase{"BoxBootloaderReady", 1, TARGET_BOX_BOOTLOADER, true, true, false, false},
                      LampCase{"EscReady", 1, TARGET_ESC, true, false, true, false}),
    [](const auto& p) { return std::string(p.param.name); });

// Before the first poll the lamps show what start-up found: the search has
// set the USB state and nothing is ready yet. Both pictures of a pair lie on
// each other, so one left shown over the other would show a ready box or ESC.
struct StartCase {
  const char* name;
  std::size_t boxes;
  bool usb;
};

class StartUpLamps : public ::testing::TestWithParam<StartCase> {};

TEST_P(StartUpLamps, ShowWhatTheSearchFound) {
  const StartCase& c = GetParam();
  DialogHarness h(c.boxes);
  h.dlg.OnInitDialog();
  auto& w = h.window;
  EXPECT_EQ(w.Control(IDC_USB_LAMP_ON).visible, c.usb);
  EXPECT_NE(w.Control(IDC_USB_LAMP_OFF).visible, c.usb);
  for (int grey : {IDC_BOX_LAMP_OFF, IDC_ESC_LAMP_OFF}) EXPECT_TRUE(w.Control(grey).visible) << grey;
  for (int green : {IDC_BOX_LAMP_ON, IDC_ESC_LAMP_ON}) EXPECT_FALSE(w.Control(green).visible) << green;
  EXPECT_EQ(Peer(h.dlg).m_progress.Pos(), 0);
  EXPECT_EQ(Peer(h.dlg).m_progress.Text(), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, StartUpLamps,
                         ::testing::Values(StartCase{"BoxAttached", 1, true}, StartCase{"NoBox", 0, false}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace stelvane::testing
