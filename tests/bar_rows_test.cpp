// What every window system paints alike: the bar's pixels before its text,
// the skinned window's shape, dialog units, and the identification texts.
#include <gtest/gtest.h>

#include "ui/BarPaint.h"
#include "ui/IdentityText.h"
#include "ui/Skin.h"

namespace stelvane::testing {
namespace {

// Handed to DrawBarBody as the frame colour; the pixel checks below expect it on the outermost
// rows and columns.
constexpr ColorRef kShadow = Rgb(105, 105, 105);
// Taken from the control itself, so the checks for unfilled pixels follow the bar's interior
// colour if that changes.
constexpr ColorRef kGrey = CProcessCtrlEx::kInteriorColor;

// With the range 0 to 100, pos reads as the fill in percent.
CProcessCtrlEx BarAt(int pos) {
  CProcessCtrlEx bar;
  bar.SetRange(0, 100);
  bar.SetPos(pos);
  return bar;
}

TEST(BarShape, CutsThreePixelsAtEachCornerOfTheStandardBar) {
  const PixelMask s = RoundRectRegion(400, 25, 7, 7);
  EXPECT_EQ(s.Count(), 400 * 25 - 4 * 3);
  struct Corner { int x, y, sx, sy; };
  // sx and sy point from the corner into the bar. For Corner{399, 0, -1, 1} the cut pixels are
  // (399, 0), (398, 0) and (399, 1), while (397, 0), (398, 1) and (399, 2) still belong to the
  // shape.
  for (const Corner c : {Corner{0, 0, 1, 1}, Corner{399, 0, -1, 1}, Corner{0, 24, 1, -1},
                         Corner{399, 24, -1, -1}}) {
    EXPECT_FALSE(s.Contains(c.x, c.y)) << c.x << "," << c.y;
    EXPECT_FALSE(s.Contains(c.x + c.sx, c.y));
    EXPECT_FALSE(s.Contains(c.x, c.y + c.sy));
    EXPECT_TRUE(s.Contains(c.x + 2 * c.sx, c.y));
    EXPECT_TRUE(s.Contains(c.x + c.sx, c.y + c.sy));
    EXPECT_TRUE(s.Contains(c.x, c.y + 2 * c.sy));
  }
  // Runs describe the same set: the first row starts two pixels in.
  const auto runs = s.Runs();
  // One run per row, with xTo one past the last pixel: the first row covers columns 2 to 397, row
  // 12 all of 0 to 399.
  ASSERT_EQ(runs.size(), 25u);
  EXPECT_EQ(runs.front().xFrom, 2);
  EXPECT_EQ(runs.front().xTo, 398);
  EXPECT_EQ(runs[12].xFrom, 0);
  EXPECT_EQ(runs[12].xTo, 400);
}

TEST(BarShape, FrameIsTheOutlineOfTheShape) {
  const PixelMask f = FrameOf(RoundRectRegion(400, 25, 7, 7));
  // (1, 1) and (398, 23) count as outline because the pixels cut from the corners leave them on
  // the edge.
  for (const auto& [x, y] : {std::pair{200, 0}, {200, 24}, {0, 12}, {399, 12}, {1, 1}, {398, 23}}) {
    EXPECT_TRUE(f.Contains(x, y)) << x << "," << y;
  }
  // (0, 0) lies outside the shape altogether; the others are interior pixels one step behind the
  // outline.
  for (const auto& [x, y] : {std::pair{1, 12}, {398, 12}, {200, 1}, {200, 23}, {2, 1}, {0, 0}}) {
    EXPECT_FALSE(f.Contains(x, y)) << x << "," << y;
  }
}

TEST(BarBody, FullBarRowsRunFromTheBottomColourToTheTopColour) {
  // Rows 1 and 22 are the first and last filled rows, so they pin both ends of the gradient.
  // Columns 1, 200 and 397 agree in row 22: the colour depends on the row only.
  const BarImage img = DrawBarBody(BarAt(100), 400, 25, kShadow);
  EXPECT_EQ(img.At(200, 22), Rgb(244, 184, 11));
  EXPECT_EQ(img.At(200, 1), Rgb(1, 0, 254));
  EXPECT_EQ(img.At(1, 22), Rgb(244, 184, 11));
  EXPECT_EQ(img.At(397, 22), Rgb(244, 184, 11));
  // Column 398 and row 23 stay grey inside the frame.
  EXPECT_EQ(img.At(398, 10), kGrey);
  EXPECT_EQ(img.At(200, 23), kGrey);
  EXPECT_EQ(img.At(200, 0), kShadow);
  EXPECT_EQ(img.At(399, 10), kShadow);
  EXPECT_EQ(img.At(200, 24), kShadow);
}

TEST(BarBody, FillEndsTwoPixelsBeforeItsRightEdge) {
  // Past the fill the bar shows what an unfilled one does (grey, or the
  // frame at the rounded corners).
  const BarImage unfilled = DrawBarBody(BarAt(0), 400, 25, kShadow);
  struct Case { int pos, lastFilled; };
  // On this 400-pixel bar each percent is worth four columns, and the last filled column comes to
  // 4 * pos - 3: 1, 197 and 397.
  for (const Case c : {Case{1, 1}, Case{50, 197}, Case{100, 397}}) {
    const BarImage img = DrawBarBody(BarAt(c.pos), 400, 25, kShadow);
    for (int y = 1; y <= 22; ++y) {
      EXPECT_NE(img.At(c.lastFilled, y), unfilled.At(c.lastFilled, y)) << c.pos << " y " << y;
      EXPECT_EQ(img.At(c.lastFilled + 1, y), unfilled.At(c.lastFilled + 1, y)) << c.pos << " y " << y;
    }
  }
}

TEST(BarBody, NothingIsFilledAtZeroPercentOrWithAnEmptyRange) {
  CProcessCtrlEx empty;  // range 0..0
  // An empty range leaves no span to take a percentage of, and must paint the same as 0 percent.
  for (const CProcessCtrlEx& bar : {BarAt(0), empty}) {
    const BarImage img = DrawBarBody(bar, 400, 25, kShadow);
    const PixelMask frame = FrameOf(img.shape);
    for (int y = 1; y <= 23; ++y) {
      for (int x = 1; x <= 398; ++x) {
        // The scanned rectangle still holds frame pixels at the rounded corners, such as (1, 1),
        // so those are left out.
        if (!frame.Contains(x, y)) {
          // ASSERT stops at the first wrong pixel; EXPECT could report some 9,000 of them.
          ASSERT_EQ(img.At(x, y), kGrey) << x << "," << y;
        }
      }
    }
  }
}

TEST(SkinGeometry, ShapeLosesTheFirstAndLastColumnOfTheClientArea) {
  // The right and bottom values are exclusive: 602 - 4 and 599 - 1 both give 598 columns, two
  // fewer than the 600 of the client area. The window shape is the client shape moved by 3 pixels
  // each way.
  const BarRect w = SkinWindowShape(600, 332);
  EXPECT_EQ(w.left, 4);
  EXPECT_EQ(w.top, 3);
  EXPECT_EQ(w.right, 602);
  EXPECT_EQ(w.bottom, 335);
  const BarRect c = SkinClientShape(600, 332);
  EXPECT_EQ(c.left, 1);
  EXPECT_EQ(c.top, 0);
  EXPECT_EQ(c.right, 599);
  EXPECT_EQ(c.bottom, 332);
}

TEST(SkinGeometry, DialogUnitsRoundToTheNearestPixel) {
  // The About box: 170 x 62 units, icon at (14, 14), line at (42, 14),
  // button at (113, 41) of 50 x 14; the main window's 343 x 177.
  for (const auto& [dlu, px] : {std::pair{170, 298}, {14, 25}, {42, 74}, {113, 198}, {50, 88},
                                 {343, 600}}) {
    // The values fit 7/4 pixel per horizontal unit with halves rounded up: 14 units are 24.5
    // pixels and give 25, 343 are 600.25 and give 600.
    EXPECT_EQ(DluToPixelsX(dlu), px) << dlu;
  }
  for (const auto& [dlu, px] : {std::pair{62, 116}, {14, 26}, {41, 77}, {177, 332}}) {
    // Vertically they fit 15/8 pixel per unit: 41 units are 76.875 pixels and give 77, 62 are
    // 116.25 and give 116.
    EXPECT_EQ(DluToPixelsY(dlu), px) << dlu;
  }
}

}  // namespace
}  // namespace stelvane::testing

namespace stelvane::testing {
namespace {

TEST(IdentityTexts, VersionsDeviceCodesAndNames) {
  BootloaderInfo boot;
  boot.fwVersionMajor = 1;
  boot.fwVersionMinor = 2;
  boot.deviceCode = 0x81;
  EXPECT_EQ(BootloaderVersionText(boot, true), "V1.2");
  // The flag outranks the contents: with false the version is dashes, even though the structure
  // holds 1.2.
  EXPECT_EQ(BootloaderVersionText(boot, false), "- - - -");
  boot.fwVersionMajor = boot.fwVersionMinor = 0xFF;
  EXPECT_EQ(BootloaderVersionText(boot, true), "None");
  boot.fwVersionMinor = 0;  // only both 0xFF mean none
  EXPECT_EQ(BootloaderVersionText(boot, true), "V255.0");

  EXPECT_EQ(ImageVersionText(ImageInfo{0x81, 1, 3}), "1.3");
  EXPECT_EQ(ImageVersionText(ImageInfo{0x81, 0xFF, 0xFF}), "None");
  EXPECT_EQ(DeviceCodeText(0x84), "0x84");
  EXPECT_EQ(DeviceCodeText(0x05), "0x 5");  // padded with a space, not a zero
  EXPECT_EQ(DeviceNameText(0x81), "C8051F320/1 with 16k Flash");
  EXPECT_EQ(DeviceNameText(0x87), "");
}

TEST(IdentityTexts, TooltipShowsOnlyWhatWasIdentified) {
  // A default image adds no line, and neither does a default bootloader with the flag true; with
  // the flag false the dashes are shown.
  EXPECT_EQ(IdentityTooltip(BootloaderInfo{}, true, ImageInfo{}), "");
  EXPECT_EQ(IdentityTooltip(BootloaderInfo{}, false, ImageInfo{}), "Box bootloader: - - - -");
  BootloaderInfo boot{1, 2, 0x55AA, 0x81};
  // DeviceNameText has no name for 0x87, so the line ends after the code, without a trailing
  // comma.
  EXPECT_EQ(IdentityTooltip(boot, true, ImageInfo{0x87, 2, 0}),
            "Box bootloader: V1.2\nImage: 2.0, device 0x87");
  EXPECT_EQ(IdentityTooltip(boot, true, ImageInfo{0x81, 1, 3}),
            "Box bootloader: V1.2\nImage: 1.3, device 0x81, C8051F320/1 with 16k Flash");
}

}  // namespace
}  // namespace stelvane::testing
