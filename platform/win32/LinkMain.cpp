// stelvane-link.exe: the main window on Win32. It starts as every front end
// does (platform/factory/Composition.h): the real bridge library, or the
// built-in simulator with --simulate[=TEXT].
#include <string>
#include <vector>

#include "port/Clock.h"
#include "log/SessionLog.h"
#include "platform/desktop/DesktopArgs.h"
#include "platform/factory/Composition.h"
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

std::vector<std::string> Arguments() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::vector<std::string> args;
  for (int i = 1; argv != nullptr && i < argc; ++i) args.push_back(Utf8(argv[i]));
  LocalFree(argv);
  return args;
}

// A window program has no console of its own: the text goes where its
// standard handles lead (a pipe, a file, or the console it was started
// from), else into a message box.
int Answer(const stelvane::EarlyAnswer& answer) {
  const DWORD which = answer.error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE;
  HANDLE out = GetStdHandle(which);
  if (out == nullptr || out == INVALID_HANDLE_VALUE) {
    if (AttachConsole(ATTACH_PARENT_PROCESS)) out = GetStdHandle(which);
  }
  DWORD written = 0;
  if (out == nullptr || out == INVALID_HANDLE_VALUE ||
      !WriteFile(out, answer.text.data(), static_cast<DWORD>(answer.text.size()), &written, nullptr)) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, answer.text.c_str(), -1, nullptr, 0);
    std::wstring text(static_cast<std::size_t>(n > 0 ? n : 1), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, answer.text.c_str(), -1, text.data(), n);
    MessageBoxW(nullptr, text.c_str(), L"stelvane-link", answer.error ? MB_ICONSTOP : MB_ICONINFORMATION);
  }
  return answer.exitCode;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  const stelvane::DesktopArgs args = stelvane::ParseDesktopArgs(Arguments());
  if (const auto early = stelvane::AnswerBeforeWindow(args, stelvane::kDesktopProgram)) return Answer(*early);

  INITCOMMONCONTROLSEX controls{8, 0xFF};
  InitCommonControlsEx(&controls);
  // Waits are measured on the tick counter; a 1 ms timer period keeps the
  // simulator's and the library's sleeps to the millisecond.
  timeBeginPeriod(1);
  int status = 0;
  {
    stelvane::SystemClock clock;
    stelvane::BridgeRequest request;
    request.simulate = args.simulate;
    request.device = args.device;
    // The window keeps the session's log in memory for "Save log...".
    stelvane::WindowLog log;
    stelvane::Composition composition(request, clock, &log.Log(), stelvane::kDesktopProgram);
    if (const auto early = stelvane::AnswerBeforeWindow(composition, stelvane::kDesktopProgram)) {
      status = Answer(*early);
    } else {
      stelvane::win32::Win32Window window(instance);
      window.OfferLog([&log] { return log.Text(); });
      status = stelvane::RunWindowProgram(composition, window);
    }
  }
  timeEndPeriod(1);
  return status;
}
