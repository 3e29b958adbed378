#pragma once
// The skinned main window, independent of any window system: which picture
// each resource number is, where the background's painted elements lie, the
// colour key, and which part of the client area the window keeps.
#include <array>
#include <string_view>

#include "ui/ProcessCtrlEx.h"

namespace stelvane {

// Pixels painted exactly in this colour are not shown and let clicks through;
// no picture of ours uses it.
inline constexpr ColorRef kSkinKeyColor = Rgb(255, 0, 0);

inline constexpr int IDI_MAINFRAME = 128;
inline constexpr int IDB_SELECT = 156;
inline constexpr int IDB_SELECT_DOWN = 157;
inline constexpr int IDB_MINIMIZE = 168;
inline constexpr int IDB_MINIMIZE_DOWN = 169;
inline constexpr int IDB_CLOSE = 170;
inline constexpr int IDB_CLOSE_DOWN = 171;
inline constexpr int IDB_BACKGROUND = 191;
inline constexpr int IDB_BOX_LAMP_OFF = 192;
inline constexpr int IDB_BOX_LAMP_ON = 193;
inline constexpr int IDB_ESC_LAMP_OFF = 194;
inline constexpr int IDB_ESC_LAMP_ON = 195;
inline constexpr int IDB_USB_LAMP_OFF = 196;
inline constexpr int IDB_USB_LAMP_ON = 197;

struct SkinPicture {
  int number;
  int width, height;
  bool alpha;  // only the icon has an alpha channel
  std::string_view role;
};

inline constexpr std::array<SkinPicture, 14> kSkinPictures = {{
    {IDI_MAINFRAME, 256, 256, true, "application icon"},
    {IDB_SELECT, 65, 25, false, "SELECT, normal"},
    {IDB_SELECT_DOWN, 65, 25, false, "SELECT, pressed"},
    {IDB_MINIMIZE, 28, 23, false, "minimize, normal"},
    {IDB_MINIMIZE_DOWN, 28, 23, false, "minimize, pressed"},
    {IDB_CLOSE, 40, 23, false, "close, normal"},
    {IDB_CLOSE_DOWN, 40, 23, false, "close, pressed"},
    {IDB_BACKGROUND, 600, 332, false, "window background"},
    {IDB_BOX_LAMP_OFF, 16, 16, false, "program-box lamp, grey"},
    {IDB_BOX_LAMP_ON, 16, 16, false, "program-box lamp, green"},
    {IDB_ESC_LAMP_OFF, 16, 16, false, "ESC lamp, grey"},
    {IDB_ESC_LAMP_ON, 16, 16, false, "ESC lamp, green"},
    {IDB_USB_LAMP_OFF, 16, 16, false, "USB lamp, grey"},
    {IDB_USB_LAMP_ON, 16, 16, false, "USB lamp, green"},
}};

// A box of pixels, both ends included.
struct PixelBox {
  int left, top, right, bottom;
  int Width() const { return right - left + 1; }
  int Height() const { return bottom - top + 1; }
};

// What the background shows, in client coordinates.
struct PaintedText {
  std::string_view text;
  PixelBox box;
};
inline constexpr PixelBox kTitleStrip{0, 0, 599, 28};
inline constexpr PaintedText kTitleText{"Tarvo Stelvane Link V2.1", {47, 8, 196, 21}};
inline constexpr PixelBox kPaintedCloseButton{557, 9, 592, 24};
inline constexpr std::array<PaintedText, 6> kPaintedLabels = {{
    {"REPAIR MODE", {37, 67, 119, 76}},
    {"PROGRAM BOX", {37, 107, 127, 116}},
    {"ESC", {37, 132, 59, 141}},
    {"Program Box Connection", {37, 292, 176, 304}},
    {"ESC Connection", {274, 292, 364, 301}},
    {"USB Connection", {487, 293, 578, 302}},
}};
// Two lines inside x 18 to 81, y 195 to 221.
inline constexpr std::array<PaintedText, 2> kFirmwareVersionLabel = {{
    {"FIRMWARE", {18, 195, 81, 206}},
    {"VERSION", {18, 210, 71, 221}},
}};
// The white field inside its 2-pixel grey border.
inline constexpr PixelBox kVersionField{94, 199, 243, 218};
inline constexpr int kVersionFieldBorder = 2;

// The window shape, for a background of w x h pixels, in window coordinates
// (origin at the outer corner, frame included; right and bottom exclusive).
inline BarRect SkinWindowShape(int w, int h) { return {4, 3, w + 2, h + 3}; }

// What is left of the frame once the caption is taken away: the modal dialog
// frame, 3 pixels on every side with the classic metrics. A frameless window
// has its client area at the window's origin, so the shape moves by this much.
inline constexpr int kSkinFrameX = 3;
inline constexpr int kSkinFrameY = 3;

// The shape in client coordinates: (1, 0)-(599, 332) for the 600 x 332
// background, which loses its first and last column.
inline BarRect SkinClientShape(int w, int h) {
  const BarRect s = SkinWindowShape(w, h);
  return {s.left - kSkinFrameX, s.top - kSkinFrameY, s.right - kSkinFrameX, s.bottom - kSkinFrameY};
}

// Dialog units to pixels, rounded as the window system's own conversion
// does, for the 9-point dialog font whose base units are 7 x 15 pixels (the
// main window's 343 x 177 units are its 600 x 332 pixels).
inline constexpr int kDialogBaseX = 7;
inline constexpr int kDialogBaseY = 15;
constexpr int DluToPixelsX(int dlu) { return (dlu * kDialogBaseX + 2) / 4; }
constexpr int DluToPixelsY(int dlu) { return (dlu * kDialogBaseY + 4) / 8; }

}  // namespace stelvane
