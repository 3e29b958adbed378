#pragma once
// What the Win32 window host's files share: the window's state, its
// constants and the text conversions. Only the window's own files include it.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/Win32Window.h"
#include "ui/BarPaint.h"

// After the port's headers: the platform's MessageBox macro must not rename
// the port's operation of that name.
#include <windows.h>
#include <commctrl.h>
#include <commdlg.h>
#undef MessageBox
#undef RegisterDeviceNotification

namespace stelvane::win32 {

inline constexpr char kWindowClass[] = "StelvaneLinkWindow";
inline constexpr char kBarClass[] = "StelvaneProgressBar";
inline constexpr int kClientWidth = 600;
inline constexpr int kClientHeight = 332;
inline constexpr int IDS_ABOUTBOX = 101;
inline constexpr int IDD_ABOUTBOX = 100;
// The host's own timer, never handed to the dialog.
inline constexpr UINT_PTR kHotPlugTimer = 0x5701;
// Runs the tasks queued by AfterStart, once the loop runs.
inline constexpr UINT kRunTasks = WM_APP + 1;

inline std::wstring Wide(std::string_view text) {
  if (text.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), w.data(), n);
  return w;
}

inline COLORREF AsColorRef(ColorRef c) { return RGB(RedOf(c), GreenOf(c), BlueOf(c)); }

struct Win32Window::Impl {
  HINSTANCE instance = nullptr;
  HWND hwnd = nullptr;
  IDialogEvents* dialog = nullptr;
  bool destroyed = false;
  HBITMAP background = nullptr;  // m_pBkBitmap: kept for the life of the process
  HICON bigIcon = nullptr;
  HICON smallIcon = nullptr;
  HFONT font = nullptr;
  bool barShaped = false;
  bool registered = false;  // the dialog asked for device notifications
  HWND tooltip = nullptr;
  std::vector<std::function<void()>> tasks;
  bool polling = false;  // inside the hot-plug source's Poll
  struct ButtonImages {
    int id;
    HBITMAP normal, pressed;
  };
  std::vector<ButtonImages> buttons;

  HWND Child(int id) const { return GetDlgItem(hwnd, id); }
  void BlitBitmap(HDC target, int x, int y, int w, int h, HBITMAP bitmap, int sx, int sy) const {
    HDC mem = CreateCompatibleDC(target);
    HGDIOBJ old = SelectObject(mem, bitmap);
    BitBlt(target, x, y, w, h, mem, sx, sy, SRCCOPY);
    SelectObject(mem, old);
    DeleteDC(mem);
  }
};

}  // namespace stelvane::win32
