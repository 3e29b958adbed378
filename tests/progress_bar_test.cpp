// The progress bar's state, and the geometry and colours it is painted with.
#include <gtest/gtest.h>

#include "port/Controls.h"
#include "platform/headless/HeadlessWindow.h"
#include "tests/support/VirtualClock.h"
#include "ui/ProcessCtrlEx.h"

namespace stelvane::testing {
namespace {

// The order of the members matters: the window is built from the clock, and the bar, which holds
// on to the window, is destroyed before it.
struct BarFixture : ::testing::Test {
  VirtualClock clock;
  HeadlessWindow window{clock, "/tmp/x", "x"};
  CProcessCtrlEx bar;
  BarFixture() { bar.Attach(&window, IDC_PROGRESS); }
  int Repaints() { return window.Control(IDC_PROGRESS).invalidations; }
};

TEST_F(BarFixture, StartsEmptyWithZeroPercentText) {
  EXPECT_EQ(bar.Text(), "0%");
  EXPECT_EQ(bar.Lower(), 0);
  EXPECT_EQ(bar.Upper(), 0);
  EXPECT_EQ(bar.Percent(), 0);  // empty range: nothing to divide by
  EXPECT_TRUE(bar.GradientRows(400, 25).empty());
}

TEST_F(BarFixture, PositionsOutsideTheRangeAreIgnoredAndTextDoesNotRepaint) {
  bar.SetRange(0, 100);
  EXPECT_EQ(Repaints(), 0);
  bar.SetPos(100);
  EXPECT_EQ(bar.Pos(), 100);
  EXPECT_EQ(Repaints(), 1);
  bar.SetPos(101);
  bar.SetPos(-1);
  EXPECT_EQ(bar.Pos(), 100);
  EXPECT_EQ(Repaints(), 1);
  bar.SetText("Update Successfull!");
  EXPECT_EQ(Repaints(), 1);
  EXPECT_EQ(bar.Text(), "Update Successfull!");
  // Lower 100 and upper 0 are kept in that order, so callers must pass a sensible range
  // themselves.
  bar.SetRange(100, 0);  // stored as given, no check of the order
  EXPECT_EQ(bar.Lower(), 100);
}

TEST_F(BarFixture, FillEdgeMovesInWholePercentSteps) {
  bar.SetRange(0, 100);
  struct Case { int pos, right; };
  // The right edge is percent * (width - 1) / 100, rounded down: 1 * 399 / 100 is 3 and 50 * 399 /
  // 100 is 199.
  for (const Case c : {Case{1, 3}, Case{50, 199}, Case{100, 399}}) {
    bar.SetPos(c.pos);
    const BarRect f = bar.FillRect(400, 25);
    EXPECT_EQ(f.right, c.right) << c.pos;
    EXPECT_EQ(f.left, 1);
    EXPECT_EQ(f.top, 1);
    EXPECT_EQ(f.bottom, 23);
    const auto rows = bar.GradientRows(400, 25);
    ASSERT_EQ(rows.size(), 22u);
    EXPECT_EQ(rows.front().xFrom, 1);
    // `xTo` is exclusive. At 1 percent the edge is 3, so a row covers just the pixel at x = 1.
    EXPECT_EQ(rows.front().xTo - 1, c.right - 2);  // last pixel of each row
  }
  bar.SetPos(29);  // a quotient in floating point would make this 28
  EXPECT_EQ(bar.Percent(), 29);
  // This is 115; a percentage of 28 would give 111.
  EXPECT_EQ(bar.FillRect(400, 25).right, 29 * 399 / 100);
  bar.SetPos(0);
  // At 0 percent the right edge falls left of the fixed left edge 1, so nothing is painted.
  EXPECT_TRUE(bar.FillRect(400, 25).Empty());
  EXPECT_TRUE(bar.GradientRows(400, 25).empty());
}

TEST_F(BarFixture, GradientRunsFromBottomColourToTopColour) {
  bar.SetRange(0, 100);
  bar.SetPos(100);
  const auto rows = bar.GradientRows(400, 25);
  ASSERT_EQ(rows.size(), 22u);
  // Rows come bottom first, from y = 22 up to y = 1, and both end rows must have the exact end
  // colours.
  EXPECT_EQ(rows.front().y, 22);
  EXPECT_EQ(rows.front().color, Rgb(244, 184, 11));
  EXPECT_EQ(rows.back().y, 1);
  EXPECT_EQ(rows.back().color, Rgb(1, 0, 254));
}

TEST(Gradient, EqualChannelsStayAndTooFewRowsDrawNothing) {
  // Top 1 and bottom 5 give four rows, y = 1 to 4. The first colour belongs to the top, so it is
  // found in the last row.
  const auto rows = VerticalGradient(BarRect{1, 1, 10, 5}, Rgb(10, 200, 30), Rgb(10, 100, 30));
  ASSERT_EQ(rows.size(), 4u);
  for (const auto& r : rows) {
    EXPECT_EQ(RedOf(r.color), 10);
    EXPECT_EQ(BlueOf(r.color), 30);
  }
  EXPECT_EQ(GreenOf(rows.back().color), 200);
  // Top equals bottom, so there are no rows to spread the colours over.
  EXPECT_TRUE(VerticalGradient(BarRect{1, 5, 10, 5}, 0, 0).empty());
}

}  // namespace
}  // namespace stelvane::testing
