#include "ui/ProcessCtrlEx.h"

#include <cmath>
#include <cstdlib>

#include "port/WindowSystem.h"

namespace stelvane {

CProcessCtrlEx::CProcessCtrlEx()
    : m_strText("0%"),
      m_crFillTop(Rgb(0, 0, 255)),
      m_crFillBottom(Rgb(255, 192, 0)),
      m_crText(Rgb(0, 255, 0)) {}

void CProcessCtrlEx::Attach(IWindowSystem* window, int controlId) {
  window_ = window;
  controlId_ = controlId;
}

void CProcessCtrlEx::SetRange(std::int32_t lower, std::int32_t upper) {
  m_nLower = lower;
  m_nUpper = upper;
}

void CProcessCtrlEx::SetPos(std::int32_t pos) {
  if (pos < m_nLower || pos > m_nUpper) return;
  m_nPos = pos;
  if (window_ != nullptr) window_->InvalidateControl(controlId_);
}

void CProcessCtrlEx::SetText(std::string_view text) { m_strText = std::string(text); }

int CProcessCtrlEx::Percent() const {
  // An empty range has no percentage; show it as empty rather than divide by 0.
  if (m_nUpper == m_nLower) return 0;
  // Whole-number arithmetic: the quotient taken in floating point first comes
  // out just below whole percents (29 of 100 would fill 28%).
  const long long part = static_cast<long long>(m_nPos) - m_nLower;
  const long long whole = static_cast<long long>(m_nUpper) - m_nLower;
  return static_cast<int>(part * 100 / whole);
}

BarRect CProcessCtrlEx::FillRect(int width, int height) const {
  const int p = Percent();
  BarRect f{1, 1, 0, height - 2};
  if (p == 0) return BarRect{};
  f.right = static_cast<int>(static_cast<long long>(p) * (width - 1) / 100);
  if (f.right == 0) return BarRect{};
  return f;
}

std::vector<GradientRow> CProcessCtrlEx::GradientRows(int width, int height) const {
  const BarRect f = FillRect(width, height);
  if (f.right == 0) return {};
  return VerticalGradient(f, m_crFillTop, m_crFillBottom);
}

std::vector<GradientRow> VerticalGradient(const BarRect& fill, ColorRef top, ColorRef bottom) {
  std::vector<GradientRow> rows;
  const int n = fill.bottom - fill.top;
  if (n < 1) return rows;
  const int tops[3] = {RedOf(top), GreenOf(top), BlueOf(top)};
  const int bottoms[3] = {RedOf(bottom), GreenOf(bottom), BlueOf(bottom)};
  float steps[3];
  for (int c = 0; c < 3; ++c) {
    steps[c] = static_cast<float>(std::abs(tops[c] - bottoms[c])) / static_cast<float>(n);
  }
  rows.reserve(static_cast<std::size_t>(n));
  for (int i = 1; i <= n; ++i) {
    std::uint8_t v[3];
    for (int c = 0; c < 3; ++c) {
      // The product is formed in double precision from the single-precision step;
      // a float product would put the top row one step off.
      const int delta = static_cast<int>(std::trunc(static_cast<double>(steps[c]) * i));
      int value = tops[c];
      if (bottoms[c] < tops[c]) value = bottoms[c] + delta;
      if (bottoms[c] > tops[c]) value = bottoms[c] - delta;
      v[c] = static_cast<std::uint8_t>(value);
    }
    rows.push_back({fill.bottom - i, fill.left, fill.right - fill.left, Rgb(v[0], v[1], v[2])});
  }
  return rows;
}

}  // namespace stelvane
