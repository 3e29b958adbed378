// The main window: its classes and procedures, its making (controls,
// tooltip, system menu, icons, skin) and message loop, and what the front
// end hands it.
#include <string>
#include <vector>

#include "port/Controls.h"
#include "file/SelfPath.h"
#include "ui/MainWindow.h"
#include "ui/Skin.h"
#include "platform/win32/Win32WindowImpl.h"

namespace stelvane::win32 {

namespace {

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

}  // namespace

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

NotifyHandle Win32Window::RegisterDeviceNotification(const NotifyFilter& filter) {
  impl_->registered = true;
  NotifyFilter copy = filter;
  return reinterpret_cast<NotifyHandle>(
      RegisterDeviceNotificationA(impl_->hwnd, copy.data(), DEVICE_NOTIFY_WINDOW_HANDLE));
}

}  // namespace stelvane::win32
