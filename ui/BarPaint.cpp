/*
 * Builds the progress bar's picture in memory as a pixel mask plus a row-by-row colour buffer.
 * DrawBarFrame makes the rounded shape, derives the frame from it and colours both, then
 * DrawBarFill writes the gradient over that image, so it has to run second. Mask lookups are
 * bounds-checked, which lets FrameOf ask about neighbours beyond the border and count border
 * pixels as edge.
 */
#include "ui/BarPaint.h"

#include <algorithm>

namespace stelvane {

// Negative sizes become 0. The bit count uses the clamped members, so width_ and height_ must stay
// declared ahead of bits_.
PixelMask::PixelMask(int width, int height)
    : width_(width < 0 ? 0 : width),
      height_(height < 0 ? 0 : height),
      bits_(static_cast<std::size_t>(width_) * height_, false) {}

bool PixelMask::Contains(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return false;
  return bits_[static_cast<std::size_t>(y) * width_ + x];
}

void PixelMask::Set(int x, int y, bool on) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  bits_[static_cast<std::size_t>(y) * width_ + x] = on;
}

int PixelMask::Count() const {
  int n = 0;
  for (const bool b : bits_) n += b ? 1 : 0;
  return n;
}

std::vector<PixelRun> PixelMask::Runs() const {
  std::vector<PixelRun> runs;
  for (int y = 0; y < height_; ++y) {
    int x = 0;
    while (x < width_) {
      if (!Contains(x, y)) {
        ++x;
        continue;
      }
      // The inner loop stops on the first unset pixel or at the width, so set pixels 2 to 4 give
      // {y, 2, 5}.
      const int from = x;
      while (x < width_ && Contains(x, y)) ++x;
      runs.push_back({y, from, x});
    }
  }
  return runs;
}

PixelMask RoundRectRegion(int w, int h, int ew, int eh) {
  PixelMask m(w, h);
  // The corner ellipse cannot be larger than the rectangle.
  const double a = (ew < w ? ew : w) / 2.0;
  const double b = (eh < h ? eh : h) / 2.0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Distance of the pixel's centre from the nearest corner ellipse's
      // centre, counted only inside the corner's square.
      const double cx = x + 0.5, cy = y + 0.5;
      // Zero between the corner columns: with w = 10 and a = 3, pixels 0 and 9 both get 2.5 and
      // pixel 4 gets 0.
      const double dx = cx < a ? a - cx : (cx > w - a ? cx - (w - a) : 0.0);
      const double dy = cy < b ? b - cy : (cy > h - b ? cy - (h - b) : 0.0);
      bool inside = true;
      // Both distances are positive only in a corner square; the tests on a and b prevent division
      // by a zero radius.
      if (dx > 0 && dy > 0 && a > 0 && b > 0) {
        inside = (dx * dx) / (a * a) + (dy * dy) / (b * b) <= 1.0;
      }
      m.Set(x, y, inside);
    }
  }
  return m;
}

PixelMask FrameOf(const PixelMask& shape) {
  PixelMask frame(shape.Width(), shape.Height());
  for (int y = 0; y < shape.Height(); ++y) {
    for (int x = 0; x < shape.Width(); ++x) {
      if (!shape.Contains(x, y)) continue;
      const bool edge = !shape.Contains(x - 1, y) || !shape.Contains(x + 1, y) ||
                        !shape.Contains(x, y - 1) || !shape.Contains(x, y + 1);
      frame.Set(x, y, edge);
    }
  }
  return frame;
}

BarImage DrawBarFrame(int w, int h, ColorRef frameColor) {
  BarImage img(w, h);
  img.shape = RoundRectRegion(w, h, CProcessCtrlEx::kCornerEllipse, CProcessCtrlEx::kCornerEllipse);
  const PixelMask frame = FrameOf(img.shape);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Frame pixels are also in the shape, so they must be tested first or they would get the
      // interior colour.
      if (frame.Contains(x, y)) {
        img.pixels[static_cast<std::size_t>(y) * w + x] = frameColor;
      } else if (img.shape.Contains(x, y)) {
        img.pixels[static_cast<std::size_t>(y) * w + x] = CProcessCtrlEx::kInteriorColor;
      }
    }
  }
  return img;
}

void DrawBarFill(const CProcessCtrlEx& bar, BarImage& img) {
  const int w = img.shape.Width(), h = img.shape.Height();
  // The gradient is drawn after the frame, so its rows may cover frame pixels
  // at the rounded corners, as the original drawing order does.
  for (const GradientRow& row : bar.GradientRows(w, h)) {
    if (row.y < 0 || row.y >= h) continue;
    // Clipped to the image: xFrom -2 and xTo 5 at width 4 paint pixels 0 to 3.
    for (int x = std::max(row.xFrom, 0); x < std::min(row.xTo, w); ++x) {
      img.pixels[static_cast<std::size_t>(row.y) * w + x] = row.color;
    }
  }
}

BarImage DrawBarBody(const CProcessCtrlEx& bar, int w, int h, ColorRef frameColor) {
  BarImage img = DrawBarFrame(w, h, frameColor);
  DrawBarFill(bar, img);
  return img;
}

}  // namespace stelvane
