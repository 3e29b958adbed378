// stelvane-link.exe: the main window on Win32. It takes the real bridge
// library, or the built-in simulator with --simulate[=TEXT] as the other front
// ends do.
#include <cctype>
#include <memory>
#include <optional>
#include <string>

#include "app/Clock.h"
#include "app/VXDlg.h"
#include "platform/factory/BridgeFactory.h"
#include "platform/win32/Win32Window.h"

#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>
#undef MessageBox

namespace {

std::string Utf8(const wchar_t* text) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<std::size_t>(n > 0 ? n - 1 : 0), '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, s.data(), n, nullptr, nullptr);
  return s;
}

// The world after --simulate; unset for the real bridge.
std::optional<std::string> SimulateText() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::optional<std::string> text;
  for (int i = 1; argv != nullptr && i < argc; ++i) {
    const std::string arg = Utf8(argv[i]);
    if (arg == "--simulate") text = "";
    if (arg.rfind("--simulate=", 0) == 0) text = arg.substr(11);
  }
  LocalFree(argv);
  return text;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  INITCOMMONCONTROLSEX controls{8, 0xFF};
  InitCommonControlsEx(&controls);
  // Waits are measured on the tick counter; a 1 ms timer period keeps the
  // simulator's and the library's sleeps to the millisecond.
  timeBeginPeriod(1);

  stelvane::SystemClock clock;
  stelvane::win32::Win32Window window(instance);
  stelvane::BridgeRequest request;
  request.simulate = SimulateText();
  stelvane::BridgeResult opened = stelvane::OpenBridge(request, clock);
  if (!opened.connection) {
    std::string text = opened.message;
    if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    window.MessageBox(text, window.ApplicationName(), stelvane::MbIcon::Stop, stelvane::MbButtons::Ok);
    timeEndPeriod(1);
    return 1;
  }

  int status = 0;
  {
    stelvane::CVXDlg dialog(window, opened.connection->Bridge(), clock);
    window.SetBarModel(&dialog.Progress());
    if (opened.connection->Simulated()) window.SetHotPlugSource(&opened.connection->HotPlug());
    window.RunModal(dialog);
    std::string error;
    if (!opened.connection->Finish(error)) {
      window.MessageBox(error, window.ApplicationName(), stelvane::MbIcon::Stop, stelvane::MbButtons::Ok);
      status = 1;
    }
  }
  timeEndPeriod(1);
  return status;
}
