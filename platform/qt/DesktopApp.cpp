#include "platform/qt/DesktopApp.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <iostream>

#include "app/Clock.h"
#include "app/Copyright.h"
#include "app/VXDlg.h"
#include "platform/factory/BridgeFactory.h"
#include "platform/qt/QtWindowSystem.h"
#include "ui/IdentityText.h"

namespace stelvane::qt {

namespace {

constexpr char kProgram[] = "stelvane-link";
constexpr char kCaption[] = "Tarvo";
constexpr int kUsageExit = 2;

}  // namespace

DesktopOptions ParseDesktopOptions(const std::vector<std::string>& args) {
  DesktopOptions o;
  for (const std::string& a : args) {
    if (a == "--help" || a == "-h") {
      o.help = true;
    } else if (a == "--version") {
      o.version = true;
    } else if (a == "--simulate") {
      o.simulate = std::string();
    } else if (a.rfind("--simulate=", 0) == 0) {
      o.simulate = a.substr(11);
    } else {
      o.error = "unknown argument '" + a + "' (see --help)";
      return o;
    }
  }
  return o;
}

std::string DesktopHelpText() {
  return std::string("Usage: ") + kProgram + " [--simulate[=PRESET[,KEY=VALUE...]]]\n" +
         "\n"
         "Opens the Tarvo Stelvane Link window, which updates the firmware of the\n"
         "ESC and of the USB program box.\n"
         "\n"
         "  --simulate[=...]  run on the built-in simulator instead of a real box;\n"
         "                    the preset (esc, no-esc, old-box, flaky) and keys\n"
         "                    are those of the command line's --simulate\n"
         "  --help            show this help and exit\n"
         "  --version         show the version and exit\n";
}

std::string DesktopVersionText() {
  return std::string(kProgram) + " " + STELVANE_VERSION + "\n" + std::string(kCopyrightNotice) + "\n";
}

void ConnectView(QtWindowSystem& window, const CVXDlg& dialog) {
  window.SetBarModel(&dialog.Progress());
  window.SetTooltipSource([&dialog] {
    return IdentityTooltip(dialog.BootInfo(), dialog.UsbConnected(), dialog.BoxImageInfo());
  });
}

int RunDesktop(int argc, char** argv, const DesktopStarted& started) {
  std::vector<std::string> args(argv + 1, argv + argc);
  const DesktopOptions options = ParseDesktopOptions(args);
  // These need no display.
  if (!options.error.empty()) {
    std::cerr << kProgram << ": " << options.error << '\n';
    return kUsageExit;
  }
  if (options.help) {
    std::cout << DesktopHelpText();
    return 0;
  }
  if (options.version) {
    std::cout << DesktopVersionText();
    return 0;
  }

  // A malformed simulator text starts nothing, with or without a display.
  SystemClock clock;
  BridgeRequest request;
  request.simulate = options.simulate;
  BridgeResult opened = OpenBridge(request, clock);
  if (opened.problem == BridgeProblem::BadRequest) {
    std::cerr << kProgram << ": " << opened.message << '\n';
    return kUsageExit;
  }

  QApplication app(argc, argv);
  // The window ends the program through the controller, not by being the
  // last one shown.
  QApplication::setQuitOnLastWindowClosed(false);
  if (!opened.connection) {
    // No bridge can work at all: say so and what to do, then end.
    QMessageBox box(QMessageBox::Critical, QString::fromUtf8(kCaption),
                    QString::fromStdString(opened.message), QMessageBox::Ok);
    box.exec();
    std::cerr << kProgram << ": " << opened.message << '\n';
    return 1;
  }
  BridgeConnection& connection = *opened.connection;

  QtWindowSystem window;
  CVXDlg dialog(window, connection.Bridge(), clock);
  window.Attach(dialog);
  ConnectView(window, dialog);
  window.SetHotPlugSource(&connection.HotPlug());

  // Once the window is up: no box at all is normal and shows nothing, but a
  // box the user may not open gets its remedy said.
  QTimer::singleShot(0, [&] {
    if (window.Destroyed() || dialog.UsbConnected()) return;
    const std::string problem = connection.AccessProblem();
    if (!problem.empty()) {
      window.MessageBox(problem, kCaption, MbIcon::Exclamation, MbButtons::Ok);
    }
  });
  if (started) {
    QTimer::singleShot(0, [&] { started(window, dialog); });
  }
  window.RunModal(dialog);

  window.SetHotPlugSource(nullptr);
  std::string error;
  if (!connection.Finish(error)) {
    std::cerr << kProgram << ": " << error << '\n';
    return 1;
  }
  return 0;
}

}  // namespace stelvane::qt
