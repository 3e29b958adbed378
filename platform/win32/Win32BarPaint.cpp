// The progress bar's control, painted from the model every front end paints.
#include <cstdint>
#include <string>

#include "ui/BarPaint.h"
#include "platform/win32/Win32WindowImpl.h"

namespace stelvane::win32 {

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

}  // namespace stelvane::win32
