#pragma once
// The progress bar's state and geometry. It draws nothing itself: a front end
// paints what Percent, FillRect and GradientRows say.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace stelvane {

class IWindowSystem;

// Colour with red in the low byte, then green, then blue.
using ColorRef = std::uint32_t;
constexpr ColorRef Rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return static_cast<ColorRef>(r) | (static_cast<ColorRef>(g) << 8) |
         (static_cast<ColorRef>(b) << 16);
}
constexpr std::uint8_t RedOf(ColorRef c) { return static_cast<std::uint8_t>(c); }
constexpr std::uint8_t GreenOf(ColorRef c) { return static_cast<std::uint8_t>(c >> 8); }
constexpr std::uint8_t BlueOf(ColorRef c) { return static_cast<std::uint8_t>(c >> 16); }

struct BarRect {
  int left = 0, top = 0, right = 0, bottom = 0;  // right and bottom exclusive
  bool Empty() const { return right <= left || bottom <= top; }
};

struct GradientRow {
  int y;
  int xFrom;  // first pixel
  int xTo;    // one past the last pixel
  ColorRef color;
};

class CProcessCtrlEx {
 public:
  static constexpr ColorRef kInteriorColor = Rgb(243, 243, 243);
  static constexpr int kCornerEllipse = 7;

  CProcessCtrlEx();

  // Ties the bar to its control, so that SetPos can ask for a repaint.
  void Attach(IWindowSystem* window, int controlId);

  void SetRange(std::int32_t lower, std::int32_t upper);
  void SetPos(std::int32_t pos);
  void SetText(std::string_view text);

  // 0 when the range is empty.
  int Percent() const;
  // The filled part of a W x H bar; empty when nothing is filled.
  BarRect FillRect(int width, int height) const;
  // The rows of the fill's vertical gradient, bottom row first.
  std::vector<GradientRow> GradientRows(int width, int height) const;

  // What a front end paints and what a result line reports.
  const std::string& Text() const { return m_strText; }
  std::int32_t Lower() const { return m_nLower; }
  std::int32_t Upper() const { return m_nUpper; }
  std::int32_t Pos() const { return m_nPos; }
  ColorRef FillTopColor() const { return m_crFillTop; }
  ColorRef FillBottomColor() const { return m_crFillBottom; }
  ColorRef TextColor() const { return m_crText; }

 private:
  std::string m_strText;
  std::int32_t m_nLower = 0;
  std::int32_t m_nUpper = 0;
  std::int32_t m_nPos = 0;
  ColorRef m_crFillTop;
  ColorRef m_crFillBottom;
  ColorRef m_crText;
  IWindowSystem* window_ = nullptr;
  int controlId_ = 0;
};

// The rows of DrawVerticalGradient over `fill`, bottom row first.
std::vector<GradientRow> VerticalGradient(const BarRect& fill, ColorRef top, ColorRef bottom);

}  // namespace stelvane
