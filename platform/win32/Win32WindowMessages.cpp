// The main window's messages: the skin's painting, the controls' clicks,
// timers, device changes and the system menu, passed on to the dialog.
#include <string>
#include <vector>

#include "port/Controls.h"
#include "ui/MainWindow.h"
#include "platform/win32/Win32WindowImpl.h"

namespace stelvane::win32 {

std::intptr_t Win32Window::HandleMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
  Impl& m = *impl_;
  IDialogEvents* dialog = m.dialog;
  switch (message) {
    case WM_ERASEBKGND: {
      if (m.background == nullptr) return -1;
      RECT client;
      GetClientRect(m.hwnd, &client);
      m.BlitBitmap(reinterpret_cast<HDC>(wParam), 0, 0, client.right, client.bottom, m.background, 0, 0);
      return TRUE;
    }
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN: {
      HWND control = reinterpret_cast<HWND>(lParam);
      const int id = GetDlgCtrlID(control);
      if (!OverBackground(id) || m.background == nullptr) return -1;
      // The piece of the background under the control, so that only its
      // glyph shows over the painted label.
      RECT rc;
      GetWindowRect(control, &rc);
      MapWindowPoints(nullptr, m.hwnd, reinterpret_cast<POINT*>(&rc), 2);
      m.BlitBitmap(reinterpret_cast<HDC>(wParam), 0, 0, rc.right - rc.left, rc.bottom - rc.top,
                   m.background, rc.left, rc.top);
      return reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH));
    }
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      for (const auto& b : m.buttons) {
        if (static_cast<int>(item->CtlID) != b.id) continue;
        HBITMAP image = (item->itemState & ODS_SELECTED) ? b.pressed : b.normal;
        const RECT& rc = item->rcItem;
        m.BlitBitmap(item->hDC, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, image, 0, 0);
        return TRUE;
      }
      return -1;
    }
    case WM_COMMAND: {
      if (dialog == nullptr) return -1;
      const int id = LOWORD(wParam);
      if (lParam == 0 || HIWORD(wParam) == BN_CLICKED) {
        if (id == IDCANCEL) {
          dialog->OnCancel();
        } else if (id != IDOK) {
          dialog->OnCommand(id);
        }
        return 0;
      }
      return -1;
    }
    case kRunTasks: {
      std::vector<std::function<void()>> tasks;
      tasks.swap(m.tasks);
      for (auto& task : tasks) {
        if (!m.destroyed) task();
      }
      return 0;
    }
    case WM_NOTIFY: {
      auto* info = reinterpret_cast<NMTTDISPINFOA*>(lParam);
      if (info->hdr.code != TTN_GETDISPINFOA || info->hdr.hwndFrom != m.tooltip) return -1;
      static std::string text;  // must outlive the notification
      text = tooltipSource_ ? tooltipSource_() : std::string();
      info->lpszText = text.data();
      return 0;
    }
    case WM_TIMER:
      if (wParam == kHotPlugTimer) {
        // A message box opened by a notification runs its own message loop:
        // the source is not asked again until that notification is handled.
        if (hotPlug_ != nullptr && !m.polling) {
          m.polling = true;
          hotPlug_->Poll();
          m.polling = false;
        }
      } else if (dialog != nullptr) {
        dialog->OnTimer(static_cast<std::uint32_t>(wParam));
      }
      return 0;
    case WM_DEVICECHANGE: {
      if (dialog == nullptr) return TRUE;
      std::vector<std::uint8_t> record;
      if (lParam != 0 && (wParam == kDeviceArrival || wParam == kDeviceRemoveComplete)) {
        // As many bytes as the record's header says, never fewer than the header.
        const auto* header = reinterpret_cast<const std::uint8_t*>(lParam);
        const DWORD size = *reinterpret_cast<const DWORD*>(header);
        record.assign(header, header + (size < 12 ? 12 : size));
      }
      dialog->OnDeviceChange(static_cast<std::uint32_t>(wParam), record);
      return TRUE;
    }
    case WM_LBUTTONDOWN:
      if (dialog != nullptr) {
        dialog->OnLButtonDown(static_cast<std::uint32_t>(wParam), static_cast<short>(LOWORD(lParam)),
                              static_cast<short>(HIWORD(lParam)));
      }
      return -1;  // and the default handling
    case WM_SYSCOMMAND:
      if ((wParam & 0xFFF0) == IDM_SAVELOG) {
        SaveLog();
        return 0;
      }
      if ((wParam & 0xFFF0) == IDM_ABOUTBOX) {
        if (dialog != nullptr) dialog->OnSysCommand(static_cast<std::uint32_t>(wParam), lParam);
        return 0;
      }
      return -1;
    case WM_QUERYDRAGICON:
      return reinterpret_cast<LRESULT>(m.bigIcon);
    case WM_CLOSE:
      // The task bar's close, or Alt+F4: as Escape.
      if (dialog != nullptr) dialog->OnCancel();
      return 0;
    case WM_DESTROY:
      m.destroyed = true;
      return 0;
    default:
      return -1;
  }
}

}  // namespace stelvane::win32
