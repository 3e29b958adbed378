// The dialog's hold on the window's controls and timers.
#include <string>

#include "port/Controls.h"
#include "platform/win32/Win32WindowImpl.h"

namespace stelvane::win32 {

// Controls are reached by their number through the main window, and requests go straight to Win32
// with no copy of any state kept here. Timers belong to the main window too, so their ticks arrive
// among its messages.
void Win32Window::ShowControl(int id, bool show) { ShowWindow(impl_->Child(id), show ? SW_SHOW : SW_HIDE); }

void Win32Window::EnableControl(int id, bool enable) { EnableWindow(impl_->Child(id), enable ? TRUE : FALSE); }

void Win32Window::MoveControl(int id, int x, int y, int width, int height) {
  MoveWindow(impl_->Child(id), x, y, width, height, TRUE);
  // The tip's rectangle does not follow the control by itself. Window and id must match the pair
  // RunModal added the tool with, or the tooltip finds nothing to move.
  if (id == IDC_VERSION_TEXT && impl_->tooltip != nullptr) {
    TOOLINFOA tool{};
    tool.cbSize = sizeof tool;
    tool.hwnd = impl_->hwnd;
    tool.uId = IDC_VERSION_TEXT;
    tool.rect = RECT{x, y, x + width, y + height};
    SendMessageA(impl_->tooltip, TTM_NEWTOOLRECTA, 0, reinterpret_cast<LPARAM>(&tool));
  }
}

void Win32Window::SetControlText(int id, std::string_view text) {
  SetWindowTextA(impl_->Child(id), std::string(text).c_str());
}

bool Win32Window::IsChecked(int id) { return IsDlgButtonChecked(impl_->hwnd, id) == BST_CHECKED; }

void Win32Window::SetCheck(int id, bool checked) {
  CheckDlgButton(impl_->hwnd, id, checked ? BST_CHECKED : BST_UNCHECKED);
}

void Win32Window::SetTimer(std::uint32_t timerId, std::uint32_t periodMs) {
  ::SetTimer(impl_->hwnd, timerId, periodMs, nullptr);
}

void Win32Window::KillTimer(std::uint32_t timerId) { ::KillTimer(impl_->hwnd, timerId); }

void Win32Window::InvalidateControl(int id) { InvalidateRect(impl_->Child(id), nullptr, TRUE); }

void Win32Window::UpdateWindowNow() {
  // Paints only what is already marked invalid, but does so before returning, child controls
  // included.
  RedrawWindow(impl_->hwnd, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
}

}  // namespace stelvane::win32
