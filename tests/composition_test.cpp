// How every front end starts the program: the desktop programs' arguments and
// what they answer before a window exists, and the composition on the
// headless host over the simulator (the view, hot-plug, the notes, the
// ending), as the Qt and Win32 windows use it.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "port/Controls.h"
#include "platform/desktop/DesktopArgs.h"
#include "platform/factory/Composition.h"
#include "platform/headless/HeadlessWindow.h"
#include "tests/support/TempDir.h"
#include "tests/support/VirtualClock.h"

namespace {

using namespace stelvane;
using stelvane::testing::TempDir;
using stelvane::testing::VirtualClock;

struct ArgsCase {
  std::vector<std::string> args;
  int exitCode;          // -1: the window opens
  std::string says;      // part of what is printed before any window
  bool toErrorStream;
  std::optional<std::string> simulate;
};

TEST(DesktopArgs, EachArgumentListOpensTheWindowOrAnswersFirst) {
  const ArgsCase cases[] = {
      {{}, -1, "", false, std::nullopt},
      {{"--simulate"}, -1, "", false, std::string()},
      {{"--simulate=no-esc,latency=0"}, -1, "", false, std::string("no-esc,latency=0")},
      {{"--help"}, 0, "Usage: stelvane-link [--simulate", false, std::nullopt},
      {{"-h"}, 0, "--version         show the version and exit", false, std::nullopt},
      {{"--version"}, 0, "stelvane-link ", false, std::nullopt},
      {{"--verbose"}, 2, "stelvane-link: unknown argument '--verbose' (see --help)", true, std::nullopt},
      {{"--simulate", "esc"}, 2, "unknown argument 'esc'", true, std::string()},
      {{"--help", "--bogus"}, 2, "unknown argument '--bogus'", true, std::nullopt},
      {{"simulate"}, 2, "unknown argument 'simulate'", true, std::nullopt},
  };
  for (const ArgsCase& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args.front());
    const DesktopArgs args = ParseDesktopArgs(c.args);
    const auto early = AnswerBeforeWindow(args, "stelvane-link");
    if (c.exitCode < 0) {
      EXPECT_FALSE(early.has_value());
      EXPECT_EQ(args.simulate, c.simulate);
      continue;
    }
    ASSERT_TRUE(early.has_value());
    EXPECT_EQ(early->exitCode, c.exitCode);
    EXPECT_EQ(early->error, c.toErrorStream);
    EXPECT_NE(early->text.find(c.says), std::string::npos) << early->text;
    EXPECT_EQ(early->text.back(), '\n');
  }
  const std::string help = DesktopHelpText("stelvane-link");
  for (const char* option : {"--simulate[=", "--help", "--version", "esc, no-esc, old-box, flaky"}) {
    EXPECT_NE(help.find(option), std::string::npos) << option;
  }
  EXPECT_NE(DesktopVersionText("stelvane-link").find("\nMIT License"), std::string::npos);
}

TEST(DesktopArgs, DeviceChoosesOneBox) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--device", "1-1.2"}, std::vector<std::string>{"--device=1-1.2"}}) {
    const DesktopArgs parsed = ParseDesktopArgs(args);
    EXPECT_EQ(parsed.device, "1-1.2");
    EXPECT_FALSE(AnswerBeforeWindow(parsed, "stelvane-link").has_value());
  }
  // A window shows one box: "all" and a missing selector are usage errors.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--device", "all"}, std::vector<std::string>{"--device"},
        std::vector<std::string>{"--device="}}) {
    const auto early = AnswerBeforeWindow(ParseDesktopArgs(args), "stelvane-link");
    ASSERT_TRUE(early.has_value());
    EXPECT_EQ(early->exitCode, 2);
    EXPECT_NE(early->text.find("--device needs"), std::string::npos) << early->text;
  }
  EXPECT_NE(DesktopHelpText("stelvane-link").find("--device SELECTOR"), std::string::npos);
}

// The program on the headless host, over the simulator on a virtual clock.
struct Desk {
  explicit Desk(const std::string& simulate)
      : composition(BridgeRequest{simulate, false, nullptr, {}}, clock),
        window(clock, (exeDir.Path() / "stelvane-link").string(), "stelvane-link") {}
  // Runs the whole program; `step` is asked before every look at the event
  // queue and may close the window by returning true.
  int Run(const std::function<bool(CVXDlg&)>& step) {
    window.eventSource = [&] {
      if (dialog != nullptr && !closing && step(*dialog)) {
        closing = true;
        window.PostCancel();
      }
    };
    return RunWindowProgram(composition, window, [&](CVXDlg& d) { dialog = &d; });
  }
  TempDir exeDir;
  VirtualClock clock;
  Composition composition;
  HeadlessWindow window;
  CVXDlg* dialog = nullptr;
  bool closing = false;
};

TEST(Composition, AMalformedSimulatorTextIsAnsweredBeforeAnyWindow) {
  VirtualClock clock;
  Composition c(BridgeRequest{std::string("esc,escs=0x"), false, nullptr, {}}, clock);
  EXPECT_EQ(c.Problem(), BridgeProblem::BadRequest);
  const auto early = AnswerBeforeWindow(c, "stelvane-link");
  ASSERT_TRUE(early.has_value());
  EXPECT_EQ(early->exitCode, 2);
  EXPECT_TRUE(early->error);
  EXPECT_NE(early->text.find("escs"), std::string::npos) << early->text;
}

TEST(Composition, TheSimulatorIsNamedAndHasNoAccessNote) {
  Desk desk("esc");
  EXPECT_EQ(desk.composition.StartupNote(), "Using the built-in simulator (esc), not a real device.");
  EXPECT_EQ(desk.composition.AccessNote(), "");
}

TEST(Composition, TheViewShowsTheBarAndTheIdentificationAsTheTooltip) {
  Desk desk("esc");
  bool clicked = false;
  std::string tooltip;
  const int status = desk.Run([&](CVXDlg& dlg) {
    if (!clicked) {
      clicked = true;
      desk.window.PostCommand(IDC_PROGRAM_BOX);
      return false;
    }
    tooltip = desk.window.Tooltip();
    return dlg.Target() == TARGET_BOX_BOOTLOADER && dlg.BootInfo().deviceCode == 0x81;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(desk.window.Bar(), &desk.dialog->Progress());
  EXPECT_NE(tooltip.find("V1.2"), std::string::npos) << tooltip;
  EXPECT_TRUE(desk.window.Errors().empty());
}

// With several boxes the window takes the one chosen (or the first that
// opens), and its tooltip says which.
TEST(Composition, TheTooltipNamesTheBoxAndDeviceChoosesIt) {
  const std::string world = "esc,latency=0,boxes=2,box2.device=82";
  for (const auto& [device, path, expectedCode] :
       {std::tuple{"", "1-1.1, serial SIM1001", 0x81}, std::tuple{"SIM1002", "1-1.2, serial SIM1002", 0x82}}) {
    SCOPED_TRACE(device);
    const int code = expectedCode;  // a lambda cannot capture a structured binding with every compiler
    TempDir exeDir;
    VirtualClock clock;
    BridgeRequest request;
    request.simulate = world;
    request.device = device;
    Composition composition(request, clock);
    HeadlessWindow window(clock, (exeDir.Path() / "stelvane-link").string(), "stelvane-link");
    CVXDlg* dialog = nullptr;
    bool clicked = false;
    bool closing = false;
    std::string tooltip;
    window.eventSource = [&] {
      if (dialog == nullptr || closing) return;
      if (!clicked) {
        clicked = true;
        window.PostCommand(IDC_PROGRAM_BOX);
      } else if (dialog->Target() == TARGET_BOX_BOOTLOADER) {
        tooltip = window.Tooltip();
        closing = dialog->BootInfo().deviceCode == code;
        if (closing) window.PostCancel();
      }
    };
    EXPECT_EQ(RunWindowProgram(composition, window, [&](CVXDlg& d) { dialog = &d; }), 0);
    EXPECT_TRUE(closing) << "the chosen box was not identified";
    EXPECT_NE(tooltip.find("\nBox: " + std::string(path)), std::string::npos) << tooltip;
  }
}

// Device arrivals and removals reach the controller from every bridge, the
// simulator's included, and only through the front end's loop.
TEST(Composition, TheSimulatorsUnplugAndReplugReachTheController) {
  Desk desk("esc,latency=0,fault=replug@2");
  bool clicked = false, sawUnplugged = false;
  const int status = desk.Run([&](CVXDlg& dlg) {
    if (!clicked) {
      clicked = true;
      desk.window.PostCommand(IDC_ESC);
      return false;
    }
    if (!dlg.UsbConnected()) {
      sawUnplugged = true;
      EXPECT_TRUE(desk.window.Control(IDC_USB_LAMP_OFF).visible);
      EXPECT_FALSE(desk.window.Control(IDC_USB_LAMP_ON).visible);
    }
    return sawUnplugged && dlg.UsbConnected() && dlg.Target() == TARGET_ESC;
  });
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(sawUnplugged);
  EXPECT_TRUE(desk.dialog->UsbConnected());
}

TEST(Composition, TheEndingWritesTheSimulatorsDumps) {
  TempDir out;
  const std::string dump = (out.Path() / "flash.bin").string();
  Desk dumping("esc,flash-out=" + dump);
  EXPECT_EQ(dumping.Run([](CVXDlg&) { return true; }), 0);
  EXPECT_TRUE(std::filesystem::exists(dump));
  std::string error;
  EXPECT_TRUE(dumping.composition.Finish(error)) << "a second ending does nothing";
}

}  // namespace
