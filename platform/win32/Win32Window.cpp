#include "platform/win32/Win32Window.h"

#include <algorithm>
#include <string>
#include <vector>

#include "port/Controls.h"
#include "session/SelfPath.h"
#include "log/SessionLog.h"
#include "ui/BarPaint.h"
#include "ui/MainWindow.h"
#include "ui/Skin.h"

// After the port's headers: the platform's MessageBox macro must not rename
// the port's operation of that name.
#include <windows.h>
#include <commctrl.h>
#include <commdlg.h>
#undef MessageBox
#undef RegisterDeviceNotification

namespace stelvane::win32 {

namespace {

constexpr char kWindowClass[] = "StelvaneLinkWindow";
constexpr char kBarClass[] = "StelvaneProgressBar";
constexpr int kClientWidth = 600;
constexpr int kClientHeight = 332;
constexpr int IDS_ABOUTBOX = 101;
constexpr int IDD_ABOUTBOX = 100;
// The host's own timer, never handed to the dialog.
constexpr UINT_PTR kHotPlugTimer = 0x5701;
// Runs the tasks queued by AfterStart, once the loop runs.
constexpr UINT kRunTasks = WM_APP + 1;

std::wstring Wide(std::string_view text) {
  if (text.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), w.data(), n);
  return w;
}

COLORREF AsColorRef(ColorRef c) { return RGB(RedOf(c), GreenOf(c), BlueOf(c)); }

// How a control of the main window's table is made here.
struct ChildClass {
  const char* cls;
  DWORD style;
};

ChildClass ClassOf(const ControlEntry& c) {
  DWORD flags = (c.groupStart ? WS_GROUP : 0) | (c.tabStop ? WS_TABSTOP : 0);
  switch (c.kind) {
    case ControlKind::Lamp:
      return {"STATIC", SS_BITMAP | flags};
    case ControlKind::ImageButton:
      return {"BUTTON", BS_OWNERDRAW | flags};
    case ControlKind::Radio:
      return {"BUTTON", BS_AUTORADIOBUTTON | flags};
    case ControlKind::CheckBox:
      return {"BUTTON", BS_AUTOCHECKBOX | flags};
    case ControlKind::Bar:
      return {kBarClass, flags};
    case ControlKind::Text:
      break;
  }
  return {"STATIC", SS_CENTER | flags};
}

Win32Window* g_window = nullptr;  // one main window per process

LRESULT CALLBACK MainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // -1 means "not handled": no message the host answers has it as a result.
  if (g_window != nullptr) {
    const LRESULT r = g_window->HandleMessage(message, wParam, lParam);
    if (r != -1) return r;
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

LRESULT CALLBACK BarProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_NCHITTEST:
      // As a plain static control: the bar keeps no click, so a press on it
      // reaches the window below and drags it like the background.
      return HTTRANSPARENT;
    case WM_ERASEBKGND:
      return TRUE;  // the paint covers everything, without flicker
    case WM_PAINT:
      if (g_window != nullptr) {
        g_window->PaintBar(hwnd);
        return 0;
      }
      break;
    default:
      break;
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

INT_PTR CALLBACK AboutProc(HWND dlg, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      return TRUE;
    case WM_COMMAND:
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

}  // namespace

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

Win32Window::Win32Window(void* instance) : impl_(new Impl) {
  impl_->instance = static_cast<HINSTANCE>(instance);
  g_window = this;
}

Win32Window::~Win32Window() {
  if (impl_->hwnd != nullptr && !impl_->destroyed) DestroyWindow(impl_->hwnd);
  if (impl_->font != nullptr) DeleteObject(impl_->font);
  g_window = nullptr;
  delete impl_;
}

int Win32Window::RunModal(IDialogEvents& dialog) {
  Impl& m = *impl_;
  m.dialog = &dialog;

  // An 8-bit-text window: device notifications then carry the device's path
  // as 8-bit text, the form the controller decodes.
  WNDCLASSA main{};
  main.lpfnWndProc = MainProc;
  main.hInstance = m.instance;
  main.hCursor = LoadCursor(nullptr, IDC_ARROW);
  main.lpszClassName = kWindowClass;
  RegisterClassA(&main);
  WNDCLASSA bar{};
  bar.lpfnWndProc = BarProc;
  bar.hInstance = m.instance;
  bar.hCursor = LoadCursor(nullptr, IDC_ARROW);
  bar.lpszClassName = kBarClass;
  RegisterClassA(&bar);

  // A pop-up with caption and system menu whose client area is the
  // background's size; the skin takes the caption away.
  const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
  RECT r{0, 0, kClientWidth, kClientHeight};
  AdjustWindowRectEx(&r, style, FALSE, WS_EX_APPWINDOW);
  const std::string title(kWindowTitle);
  m.hwnd = CreateWindowExA(WS_EX_APPWINDOW, kWindowClass, title.c_str(), style, CW_USEDEFAULT, CW_USEDEFAULT,
                           r.right - r.left, r.bottom - r.top, nullptr, nullptr, m.instance, nullptr);
  if (m.hwnd == nullptr) return -1;

  m.font = CreateFontA(-12, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, "MS Shell Dlg");
  for (const ControlEntry& c : kMainControls) {
    const ChildClass k = ClassOf(c);
    // Only the picture buttons carry their name as their text: they draw
    // none, and screen readers read it. The others would draw it.
    const std::string name = c.kind == ControlKind::ImageButton ? std::string(c.accessibleName) : std::string();
    const DWORD shown = StartsHidden(c.id) ? 0 : WS_VISIBLE;
    HWND child = CreateWindowExA(0, k.cls, name.c_str(), WS_CHILD | shown | k.style, 0, 0, 0, 0, m.hwnd,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(c.id)), m.instance, nullptr);
    SendMessageA(child, WM_SETFONT, reinterpret_cast<WPARAM>(m.font), FALSE);
    if (c.kind == ControlKind::Lamp) {
      HBITMAP image = LoadBitmapA(m.instance, MAKEINTRESOURCEA(c.picture));
      SendMessageA(child, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(image));
    } else if (c.kind == ControlKind::ImageButton) {
      m.buttons.push_back({c.id, LoadBitmapA(m.instance, MAKEINTRESOURCEA(c.picture)),
                           LoadBitmapA(m.instance, MAKEINTRESOURCEA(c.pressedPicture))});
    }
  }

  // The version text's tooltip asks for its text when it shows.
  m.tooltip = CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                              CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, m.hwnd, nullptr,
                              m.instance, nullptr);
  if (m.tooltip != nullptr) {
    // A static text lets the mouse through to the window, so the tip is a
    // rectangle of the window's, moved with the control (MoveControl).
    TOOLINFOA tool{};
    tool.cbSize = sizeof tool;
    tool.uFlags = TTF_SUBCLASS;
    tool.hwnd = m.hwnd;
    tool.uId = IDC_VERSION_TEXT;
    tool.lpszText = LPSTR_TEXTCALLBACKA;
    SendMessageA(m.tooltip, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&tool));
    SendMessageA(m.tooltip, TTM_SETMAXTIPWIDTH, 0, 400);
  }

  // The system menu's About item, and "Save log..." beside it.
  if (HMENU menu = GetSystemMenu(m.hwnd, FALSE)) {
    wchar_t about[128] = {};
    const bool hasAbout = LoadStringW(m.instance, IDS_ABOUTBOX, about, 128) > 0;
    if (hasAbout || logText_) AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    if (hasAbout) AppendMenuW(menu, MF_STRING, IDM_ABOUTBOX, about);
    if (logText_) AppendMenuW(menu, MF_STRING, IDM_SAVELOG, Wide(kSaveLogMenuItem).c_str());
  }
  m.bigIcon = static_cast<HICON>(LoadImageA(m.instance, MAKEINTRESOURCEA(IDI_MAINFRAME), IMAGE_ICON,
                                            GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), 0));
  m.smallIcon = static_cast<HICON>(LoadImageA(m.instance, MAKEINTRESOURCEA(IDI_MAINFRAME), IMAGE_ICON,
                                              GetSystemMetrics(SM_CXSMICON),
                                              GetSystemMetrics(SM_CYSMICON), 0));
  SendMessageA(m.hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m.bigIcon));
  SendMessageA(m.hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m.smallIcon));

  // The skin: background, no caption, the red colour key, the shape. Without
  // the background the window keeps its caption and frame.
  m.background = LoadBitmapA(m.instance, MAKEINTRESOURCEA(IDB_BACKGROUND));
  if (m.background != nullptr) {
    BITMAP info{};
    GetObjectA(m.background, sizeof info, &info);
    SetWindowLongA(m.hwnd, GWL_STYLE, GetWindowLongA(m.hwnd, GWL_STYLE) & ~WS_CAPTION);
    // Frameless now: the window is the client area, the image's size.
    SetWindowPos(m.hwnd, nullptr, 0, 0, info.bmWidth, info.bmHeight,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_FRAMECHANGED);
    SetWindowLongA(m.hwnd, GWL_EXSTYLE, GetWindowLongA(m.hwnd, GWL_EXSTYLE) | WS_EX_LAYERED);
    SetLayeredWindowAttributes(m.hwnd, AsColorRef(kSkinKeyColor), 0, LWA_COLORKEY);
    const BarRect shape = SkinClientShape(info.bmWidth, info.bmHeight);
    SetWindowRgn(m.hwnd, CreateRectRgn(shape.left, shape.top, shape.right, shape.bottom), TRUE);
  }

  // Centred on the screen's work area, as dialogs open.
  RECT work{}, win{};
  SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
  GetWindowRect(m.hwnd, &win);
  SetWindowPos(m.hwnd, nullptr, work.left + (work.right - work.left - (win.right - win.left)) / 2,
               work.top + (work.bottom - work.top - (win.bottom - win.top)) / 2, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER);

  m.destroyed = false;
  if (hotPlug_ != nullptr) ::SetTimer(m.hwnd, kHotPlugTimer, hotPlugPeriodMs_, nullptr);
  dialog.OnInitDialog();
  if (!m.destroyed) {
    ShowWindow(m.hwnd, SW_SHOW);
    UpdateWindow(m.hwnd);
    PostMessageA(m.hwnd, kRunTasks, 0, 0);
  }

  MSG msg;
  int result = 0;
  while (!m.destroyed) {
    const BOOL got = GetMessageA(&msg, nullptr, 0, 0);
    if (got <= 0) {
      result = got == 0 ? static_cast<int>(msg.wParam) : -1;
      break;
    }
    if (IsDialogMessageA(m.hwnd, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  if (hotPlug_ != nullptr) hotPlug_->SetNotifySink(nullptr);
  m.dialog = nullptr;
  return result;
}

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

void Win32Window::PaintBar(void* barWindow) {
  HWND hwnd = static_cast<HWND>(barWindow);
  PAINTSTRUCT ps;
  HDC screen = BeginPaint(hwnd, &ps);
  RECT client;
  GetClientRect(hwnd, &client);
  const int w = client.right, h = client.bottom;
  if (bar_ != nullptr && w > 0 && h > 0) {
    // Drawn off screen and copied in one piece: a half-drawn bar never shows.
    // The body's pixels are those every front end paints (ui/BarPaint); only
    // the text is drawn here, over them, in the surface's default font.
    const COLORREF dark = GetSysColor(COLOR_3DDKSHADOW);
    const BarImage body = DrawBarBody(*bar_, w, h, Rgb(GetRValue(dark), GetGValue(dark), GetBValue(dark)));
    HDC mem = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = -h;  // top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP image = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ oldImage = SelectObject(mem, image);
    // What the screen shows now, then the bar's pixels inside its shape.
    BitBlt(mem, 0, 0, w, h, screen, 0, 0, SRCCOPY);
    GdiFlush();
    auto* px = static_cast<std::uint32_t*>(bits);
    for (int y = 0; bits != nullptr && y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        if (!body.shape.Contains(x, y)) continue;
        const ColorRef c = body.At(x, y);
        px[static_cast<std::size_t>(y) * w + x] = (std::uint32_t{RedOf(c)} << 16) | (std::uint32_t{GreenOf(c)} << 8) | BlueOf(c);
      }
    }
    SetBkMode(mem, TRANSPARENT);
    SetTextColor(mem, AsColorRef(bar_->TextColor()));
    RECT all{0, 0, w, h};
    DrawTextA(mem, bar_->Text().c_str(), static_cast<int>(bar_->Text().size()), &all,
              DT_SINGLELINE | DT_CENTER | DT_VCENTER | DT_EXPANDTABS | DT_NOPREFIX);

    BitBlt(screen, 0, 0, w, h, mem, 0, 0, SRCCOPY);
    SelectObject(mem, oldImage);
    // The drawn text is also the control's own text, for screen readers and
    // for tests that look at the window from outside; nothing draws it.
    char shown[256] = {};
    GetWindowTextA(hwnd, shown, sizeof shown);
    if (bar_->Text() != shown) SetWindowTextA(hwnd, bar_->Text().c_str());
    DeleteObject(image);
    DeleteDC(mem);
    // The shape depends only on the size: applied once, since applying it
    // again would ask for another paint.
    if (!impl_->barShaped) {
      impl_->barShaped = true;
      HRGN shape = CreateRectRgn(0, 0, 0, 0);
      for (const PixelRun& run : body.shape.Runs()) {
        HRGN piece = CreateRectRgn(run.xFrom, run.y, run.xTo, run.y + 1);
        CombineRgn(shape, shape, piece, RGN_OR);
        DeleteObject(piece);
      }
      SetWindowRgn(hwnd, shape, TRUE);  // the window system owns it now
    }
  }
  EndPaint(hwnd, &ps);
}

MbResult Win32Window::MessageBox(std::string_view text, std::string_view caption, MbIcon icon,
                                 MbButtons buttons) {
  UINT flags = buttons == MbButtons::YesNo ? MB_YESNO : MB_OK;
  if (icon == MbIcon::Exclamation) flags |= MB_ICONEXCLAMATION;
  if (icon == MbIcon::Stop) flags |= MB_ICONSTOP;
  const int r = MessageBoxW(impl_->hwnd, Wide(text).c_str(), Wide(caption).c_str(), flags);
  if (buttons == MbButtons::Ok) return MbResult::Ok;
  return r == IDYES ? MbResult::Yes : MbResult::No;
}

namespace {

// The file dialog both ways: "Name|pattern|...|" becomes the dialog's list of
// zero-ended pairs; `title` and `suggested` only when given.
std::optional<std::string> FileDialog(HWND owner, bool save, std::string_view defaultExt,
                                      std::string_view filter, std::string_view title = {},
                                      std::string_view suggested = {}) {
  std::string pairs(filter);
  for (char& c : pairs) {
    if (c == '|') c = '\0';
  }
  pairs.push_back('\0');
  const std::string ext(defaultExt), caption(title);
  char file[MAX_PATH * 4] = {};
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
  if (!(save ? GetSaveFileNameA(&ofn) : GetOpenFileNameA(&ofn))) return std::nullopt;
  return std::string(file);
}

}  // namespace

std::optional<std::string> Win32Window::OpenFileDialog(std::string_view defaultExt,
                                                       std::string_view filter) {
  return FileDialog(impl_->hwnd, false, defaultExt, filter);
}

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

void Win32Window::ShowControl(int id, bool show) { ShowWindow(impl_->Child(id), show ? SW_SHOW : SW_HIDE); }

void Win32Window::EnableControl(int id, bool enable) { EnableWindow(impl_->Child(id), enable ? TRUE : FALSE); }

void Win32Window::MoveControl(int id, int x, int y, int width, int height) {
  MoveWindow(impl_->Child(id), x, y, width, height, TRUE);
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
  RedrawWindow(impl_->hwnd, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
}

void Win32Window::PumpOneMessage() {
  // Exactly one message of this thread, if one is waiting.
  MSG msg;
  if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) return;
  if (msg.message == WM_QUIT) {
    PostQuitMessage(-1);
    return;
  }
  if (IsDialogMessageA(impl_->hwnd, &msg)) return;
  TranslateMessage(&msg);
  DispatchMessageA(&msg);
}

void Win32Window::Minimize() { ShowWindow(impl_->hwnd, SW_MINIMIZE); }

void Win32Window::Destroy() {
  if (impl_->hwnd != nullptr && !impl_->destroyed) DestroyWindow(impl_->hwnd);
}

void Win32Window::StartWindowDrag(int x, int y) {
  // A press on the caption, as far as the window system can tell: it then
  // moves the window with the mouse. The point stays in client coordinates.
  PostMessageA(impl_->hwnd, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(x, y));
}

void Win32Window::ShowAbout() {
  DialogBoxParamW(impl_->instance, MAKEINTRESOURCEW(IDD_ABOUTBOX), impl_->hwnd, AboutProc, 0);
}

std::string Win32Window::ExecutablePath() { return SelfExecutablePath(); }

std::string Win32Window::ApplicationName() {
  std::string name = ExecutablePath();
  const std::size_t slash = name.find_last_of("\\/");
  if (slash != std::string::npos) name.erase(0, slash + 1);
  const std::size_t dot = name.find_last_of('.');
  if (dot != std::string::npos) name.erase(dot);
  return name;
}

void Win32Window::ShowView(const CProcessCtrlEx& bar, std::function<std::string()> tooltip) {
  bar_ = &bar;
  tooltipSource_ = std::move(tooltip);
}

void Win32Window::SetHotPlugSource(IHotPlugSource* source, unsigned periodMs) {
  if (hotPlug_ != nullptr && hotPlug_ != source) hotPlug_->SetNotifySink(nullptr);
  hotPlug_ = source;
  hotPlugPeriodMs_ = periodMs;
  Impl& m = *impl_;
  if (source == nullptr) {
    if (m.hwnd != nullptr) ::KillTimer(m.hwnd, kHotPlugTimer);
    return;
  }
  source->SetNotifySink([this](std::uint32_t event, std::vector<std::uint8_t> record) {
    // Only a registered window hears of devices, as with the system's own
    // notifications.
    Impl& w = *impl_;
    if (!w.registered || w.destroyed || w.dialog == nullptr) return;
    w.dialog->OnDeviceChange(event, record);
  });
  if (m.hwnd != nullptr && !m.destroyed) ::SetTimer(m.hwnd, kHotPlugTimer, periodMs, nullptr);
}

void Win32Window::AfterStart(std::function<void()> task) { impl_->tasks.push_back(std::move(task)); }

bool Win32Window::Destroyed() const { return impl_->destroyed; }

bool Win32Window::ReceivesSystemNotifications() const { return true; }

void Win32Window::ReportError(std::string_view text) {
  HWND owner = impl_->destroyed ? nullptr : impl_->hwnd;
  MessageBoxW(owner, Wide(text).c_str(), Wide(kNamedCaption).c_str(), MB_OK | MB_ICONSTOP);
}

NotifyHandle Win32Window::RegisterDeviceNotification(const NotifyFilter& filter) {
  impl_->registered = true;
  NotifyFilter copy = filter;
  return reinterpret_cast<NotifyHandle>(
      RegisterDeviceNotificationA(impl_->hwnd, copy.data(), DEVICE_NOTIFY_WINDOW_HANDLE));
}

}  // namespace stelvane::win32
