#pragma once
// What the progress bar's paint puts on the screen before its text, as plain
// pixels: the rounded shape the control cuts itself to, the frame, the grey
// interior and the gradient fill. A window system copies this and draws the
// text over it, so the arithmetic is the same everywhere and testable alone.
#include <vector>

#include "ui/ProcessCtrlEx.h"

namespace stelvane {

// A run of pixels of one row, xFrom included, xTo excluded.
struct PixelRun {
  int y, xFrom, xTo;
};

// A set of pixels of a W x H control.
class PixelMask {
 public:
  PixelMask(int width, int height);
  int Width() const { return width_; }
  int Height() const { return height_; }
  // False for any pixel outside the control.
  bool Contains(int x, int y) const;
  void Set(int x, int y, bool on);
  int Count() const;
  // The set pixels row by row, for building a window system's region.
  std::vector<PixelRun> Runs() const;

 private:
  int width_, height_;
  std::vector<bool> bits_;
};

// The rounded rectangle (0, 0)-(w, h), right and bottom exclusive, whose
// corners follow an ellipse of ew x eh pixels: a pixel belongs to it when its
// centre lies inside the corner's ellipse.
PixelMask RoundRectRegion(int w, int h, int ew, int eh);

// The pixels of a 1-pixel frame around `shape`: those with a neighbour to the
// left, right, top or bottom outside it.
PixelMask FrameOf(const PixelMask& shape);

struct BarImage {
  BarImage(int w, int h) : shape(w, h), pixels(static_cast<std::size_t>(w) * h, 0) {}
  PixelMask shape;              // the control's window shape
  std::vector<ColorRef> pixels;  // row by row; outside the shape unused
  ColorRef At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * shape.Width() + x]; }
};

// The bar of W x H pixels in `bar`'s state, without its text; `frameColor`
// is the platform's dark shadow colour.
BarImage DrawBarBody(const CProcessCtrlEx& bar, int w, int h, ColorRef frameColor);

// DrawBarBody in two parts, for a window that paints the bar often: what
// depends only on the size (the shape, the frame, the grey interior), which
// it may keep, and the gradient fill of `bar`'s state drawn over a copy.
BarImage DrawBarFrame(int w, int h, ColorRef frameColor);
void DrawBarFill(const CProcessCtrlEx& bar, BarImage& img);

}  // namespace stelvane
