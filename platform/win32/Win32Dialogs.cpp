// What the window opens over itself: message boxes, the file dialogs (open an
// update file, save the log) and the About box.
#include <algorithm>
#include <optional>
#include <string>

#include "log/SessionLog.h"
#include "ui/MainWindow.h"
#include "platform/win32/Win32WindowImpl.h"

namespace stelvane::win32 {

// Message boxes, file dialogs and the About box are modal: the call returns once the user has
// closed them, and the program's windows still get messages meanwhile. Opening and saving share
// one helper that yields a path or nothing. Saving the log joins the stored callback's text, a
// path from that helper and the write, and shows a box only if the write fails.
MbResult Win32Window::MessageBox(std::string_view text, std::string_view caption, MbIcon icon,
                                 MbButtons buttons) {
  UINT flags = buttons == MbButtons::YesNo ? MB_YESNO : MB_OK;
  if (icon == MbIcon::Exclamation) flags |= MB_ICONEXCLAMATION;
  if (icon == MbIcon::Stop) flags |= MB_ICONSTOP;
  const int r = MessageBoxW(impl_->hwnd, Wide(text).c_str(), Wide(caption).c_str(), flags);
  if (buttons == MbButtons::Ok) return MbResult::Ok;
  // Anything but a clear Yes counts as No, even the 0 of a box that could not be shown.
  return r == IDYES ? MbResult::Yes : MbResult::No;
}

namespace {

INT_PTR CALLBACK AboutProc(HWND dlg, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      return TRUE;
    case WM_COMMAND:
      // Escape and the close box arrive as IDCANCEL, so both ids must end the dialog.
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
        EndDialog(dlg, LOWORD(wParam));
        return TRUE;
      }
      break;
    default:
      break;
  }
  return FALSE;
}

// The file dialog both ways: "Name|pattern|...|" becomes the dialog's list of
// zero-ended pairs; `title` and `suggested` only when given.
std::optional<std::string> FileDialog(HWND owner, bool save, std::string_view defaultExt,
                                      std::string_view filter, std::string_view title = {},
                                      std::string_view suggested = {}) {
  std::string pairs(filter);
  for (char& c : pairs) {
    if (c == '|') c = '\0';
  }
  // The list ends at an empty string, so two zeros must close it: "A|*.a" gets one here and the
  // other from c_str().
  pairs.push_back('\0');
  const std::string ext(defaultExt), caption(title);
  char file[MAX_PATH * 4] = {};
  // copy() writes no ending zero; stopping one byte short leaves the buffer's last zero in place.
  suggested.copy(file, std::min(suggested.size(), sizeof file - 1));
  OPENFILENAMEA ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = owner;
  ofn.lpstrFilter = pairs.c_str();
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = file;
  ofn.nMaxFile = sizeof file;
  ofn.lpstrTitle = caption.empty() ? nullptr : caption.c_str();
  ofn.lpstrDefExt = ext.empty() ? nullptr : ext.c_str();
  ofn.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | (save ? OFN_PATHMUSTEXIST : 0);
  // Cancelling and a failed dialog look the same to the caller.
  if (!(save ? GetSaveFileNameA(&ofn) : GetOpenFileNameA(&ofn))) return std::nullopt;
  return std::string(file);
}

}  // namespace

std::optional<std::string> Win32Window::OpenFileDialog(std::string_view defaultExt,
                                                       std::string_view filter) {
  return FileDialog(impl_->hwnd, false, defaultExt, filter);
}

// To be called before RunModal, which adds the menu item only if a callback is already set.
void Win32Window::OfferLog(std::function<std::string()> logText) { logText_ = std::move(logText); }

bool Win32Window::SaveLog() {
  if (!logText_) return false;
  // Taken now: the poll goes on logging while the dialog is open.
  const std::string text = logText_();
  const std::optional<std::string> path =
      FileDialog(impl_->hwnd, true, "log", kSaveLogFilter, kSaveLogTitle, kSaveLogDefaultName);
  if (!path) return false;
  if (const std::string error = SaveLogFile(*path, text); !error.empty()) {
    MessageBoxW(impl_->hwnd, Wide(error).c_str(), Wide(kSaveLogTitle).c_str(), MB_OK | MB_ICONEXCLAMATION);
    return false;
  }
  return true;
}

void Win32Window::ShowAbout() {
  DialogBoxParamW(impl_->instance, MAKEINTRESOURCEW(IDD_ABOUTBOX), impl_->hwnd, AboutProc, 0);
}

void Win32Window::ReportError(std::string_view text) {
  // A destroyed window cannot own a box, so the message then stands alone.
  HWND owner = impl_->destroyed ? nullptr : impl_->hwnd;
  MessageBoxW(owner, Wide(text).c_str(), Wide(kNamedCaption).c_str(), MB_OK | MB_ICONSTOP);
}

}  // namespace stelvane::win32
