// On a high-density display (here a scale factor of 2, set by CTest) the
// window keeps its layout in its own pixels and Qt scales all of it.
#include "tests/qt/DesktopFixture.h"

namespace stelvane::testing {
namespace {

using HighDensity = DesktopFixture;

TEST_F(HighDensity, TheWholeWindowScalesAndKeepsItsLayout) {
  Start();
  ASSERT_EQ(Window().devicePixelRatioF(), 2.0) << "runs with QT_SCALE_FACTOR=2";
  EXPECT_EQ(Window().size(), QSize(600, 332));
  EXPECT_EQ(Control(IDC_PROGRESS)->geometry(), QRect(92, 234, 400, 25));
  EXPECT_EQ(Control(IDC_SELECT)->geometry(), QRect(16, 234, 65, 25));
  const QImage g = Window().grab().toImage().convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(g.size(), QSize(1200, 664));
  // Each pixel of the picture becomes a 2 x 2 block.
  const QImage face = Face();
  for (const QPoint p : {QPoint(300, 150), QPoint(50, 10), QPoint(590, 320), QPoint(100, 205)}) {
    for (const QPoint d : {QPoint(0, 0), QPoint(1, 1)}) {
      EXPECT_EQ(g.pixel(2 * p + d), Opaque(face.pixel(p))) << p.x() << "," << p.y();
    }
  }
}

}  // namespace
}  // namespace stelvane::testing
