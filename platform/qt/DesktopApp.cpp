#include "platform/qt/DesktopApp.h"

#include <QApplication>
#include <iostream>
#include <string>
#include <vector>

#include "port/Clock.h"
#include "log/SessionLog.h"
#include "platform/desktop/DesktopArgs.h"
#include "platform/factory/Composition.h"
#include "platform/qt/QtWindowSystem.h"

namespace stelvane::qt {

namespace {

int Answer(const EarlyAnswer& answer) {
  (answer.error ? std::cerr : std::cout) << answer.text << std::flush;
  return answer.exitCode;
}

}  // namespace

int RunDesktop(int argc, char** argv, const DesktopStarted& started) {
  // Help, version and usage errors need no display.
  const DesktopArgs args = ParseDesktopArgs(std::vector<std::string>(argv + 1, argv + argc));
  if (const auto early = AnswerBeforeWindow(args, kDesktopProgram)) return Answer(*early);

  SystemClock clock;
  // The window keeps the session's log in memory for "Save log...".
  WindowLog log;
  BridgeRequest request;
  request.simulate = args.simulate;
  request.device = args.device;
  Composition composition(request, clock, &log.Log(), kDesktopProgram);
  if (const auto early = AnswerBeforeWindow(composition, kDesktopProgram)) return Answer(*early);

  QApplication app(argc, argv);
  // The window ends the program through the controller, not by being the
  // last one shown.
  QApplication::setQuitOnLastWindowClosed(false);
  QtWindowSystem window;
  window.OfferLog([&log] { return log.Text(); });
  return RunWindowProgram(composition, window, [&window, &started](CVXDlg& dialog) {
    if (started) started(window, dialog);
  });
}

}  // namespace stelvane::qt
