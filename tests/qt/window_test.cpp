// The skinned window on the offscreen platform: where every control sits,
// what the screen shows of the pictures, the lamps and the bar, and the
// window's own behaviour (shape, drag, Escape, About).
#include <QAbstractButton>
#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "platform/qt/AboutDialog.h"
#include "tests/qt/DesktopFixture.h"
#include "ui/BarPaint.h"
#include "ui/Skin.h"

namespace stelvane::testing {
namespace {

using qt::Picture;

// Compares the skinned window with its pictures pixel by pixel and drives it with mouse and
// keyboard. Expected pixels come from the window's picture and the control images, actual ones
// from Shown(), which reads what is on the screen. The lamp and bar tests change the controller's
// state directly and call Settle() before they look, so that the repaint has happened. The menu
// and dialog tests arm their answers with WhenShown before they send the event that opens the
// menu. All coordinates are window pixels and hold only at a scale factor of 1.
struct Placement {
  int id, x, y, w, h;
};
// The two lamps of a pair share one rectangle, because only one of them is visible at a time.
constexpr Placement kLayout[] = {
    {IDC_REPAIR_MODE, 19, 62, 20, 20},   {IDC_PROGRAM_BOX, 19, 102, 20, 20},
    {IDC_ESC, 19, 127, 20, 20},          {IDC_BOX_LAMP_OFF, 14, 290, 16, 16},
    {IDC_BOX_LAMP_ON, 14, 290, 16, 16},  {IDC_ESC_LAMP_OFF, 252, 290, 16, 16},
    {IDC_ESC_LAMP_ON, 252, 290, 16, 16}, {IDC_USB_LAMP_OFF, 465, 290, 16, 16},
    {IDC_USB_LAMP_ON, 465, 290, 16, 16}, {IDC_SELECT, 16, 234, 65, 25},
    {IDC_VERSION_TEXT, 106, 200, 120, 15}, {IDC_PROGRESS, 92, 234, 400, 25},
    {IDC_MINIMIZE, 520, 4, 28, 23},      {IDC_CLOSE, 554, 4, 40, 23},
};

// Converted to the format that Shown() returns, since QImage's == also compares the format and
// would call equal pictures different.
QImage PictureImage(int number) { return Picture(number).toImage().convertToFormat(QImage::Format_RGB32); }

using MainWindow = DesktopFixture;

TEST_F(MainWindow, EveryControlSitsAtItsPlaceWithAName) {
  Start();
  qt::SkinnedWindow& w = Window();
  EXPECT_EQ(w.size(), QSize(600, 332));
  EXPECT_TRUE(w.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(w.windowTitle(), QStringLiteral("Tarvo Stelvane Link V2.1"));
  EXPECT_FALSE(w.windowIcon().isNull());
  for (const Placement& p : kLayout) {
    QWidget* c = Control(p.id);
    ASSERT_NE(c, nullptr) << p.id;
    EXPECT_EQ(c->geometry(), QRect(p.x, p.y, p.w, p.h)) << p.id;
    EXPECT_FALSE(c->accessibleName().isEmpty()) << p.id;
    // With an empty text, the accessible name checked above is all that tells a screen reader what
    // the button is.
    if (auto* b = qobject_cast<QAbstractButton*>(c)) {
      EXPECT_TRUE(b->text().isEmpty()) << p.id;
    }
  }
  EXPECT_EQ(Control(IDC_SELECT)->accessibleName(), QStringLiteral("SELECT"));
  EXPECT_EQ(Control(IDC_REPAIR_MODE)->accessibleName(), QStringLiteral("REPAIR MODE"));
  // No radio button is checked at start-up.
  EXPECT_FALSE(qobject_cast<QRadioButton*>(Control(IDC_PROGRAM_BOX))->isChecked());
  EXPECT_FALSE(qobject_cast<QRadioButton*>(Control(IDC_ESC))->isChecked());
  const QImage g = w.grab().toImage();
  EXPECT_EQ(g.size(), w.size());  // no scale factor crept in
}

// The shape runs from column 1 to column 598 over all 332 rows, so only the outermost column on
// either side is cut away. The second half repeats the check with a picture that contains pure
// red, the colour that is dropped from the shape.
TEST_F(MainWindow, ShapeKeepsTheShapeRectangleAndDropsKeyPixels) {
  Start();
  const QRegion m = Window().mask();
  EXPECT_EQ(m.boundingRect(), QRect(1, 0, 598, 332));
  EXPECT_FALSE(m.contains(QPoint(0, 100)));
  EXPECT_FALSE(m.contains(QPoint(599, 100)));
  EXPECT_TRUE(m.contains(QPoint(1, 0)));
  EXPECT_TRUE(m.contains(QPoint(598, 331)));

  // A face with key-coloured pixels loses exactly those.
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QImage face = Face();
  // The painter is a temporary that ends with this statement, so the picture is free again for
  // setPixel() and save().
  QPainter(&face).fillRect(QRect(200, 100, 30, 20), QColor(255, 0, 0));
  face.setPixel(598, 331, qRgb(255, 0, 0));
  const QString path = dir.filePath(QStringLiteral("face.png"));
  ASSERT_TRUE(face.save(path));
  const QRegion keyed = qt::SkinnedWindow(path).mask();
  // Every third pixel in both directions is compared, about 22,000 points, which keeps the loop
  // short but still crosses the red rectangle. The single red pixel at (598, 331) falls between
  // the samples and is checked on its own below, together with its left neighbour.
  for (int y = 0; y < 332; y += 3) {
    for (int x = 0; x < 600; x += 3) {
      const bool expected = x >= 1 && x <= 598 && face.pixel(x, y) != qRgb(255, 0, 0);
      ASSERT_EQ(keyed.contains(QPoint(x, y)), expected) << x << "," << y;
    }
  }
  EXPECT_FALSE(keyed.contains(QPoint(598, 331)));
  EXPECT_TRUE(keyed.contains(QPoint(597, 331)));
}

// A picture that cannot be loaded still gives a usable window with the system's frame and its
// controls. An empty mask() means that no mask is set, not that the whole window is cut away.
TEST(WindowWithoutPicture, KeepsItsFrame) {
  qt::SkinnedWindow w(QStringLiteral(":/res/missing.png"));
  EXPECT_FALSE(w.Skinned());
  EXPECT_FALSE(w.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_TRUE(w.mask().isEmpty());
  EXPECT_NE(w.Control(IDC_SELECT), nullptr);
}

TEST_F(MainWindow, PictureButtonsShowTheirImagesOneToOne) {
  Start();
  struct Case { int id, normal, pressed; };
  for (const Case c : {Case{IDC_SELECT, IDB_SELECT, IDB_SELECT_DOWN},
                       Case{IDC_MINIMIZE, IDB_MINIMIZE, IDB_MINIMIZE_DOWN},
                       Case{IDC_CLOSE, IDB_CLOSE, IDB_CLOSE_DOWN}}) {
    auto* b = qobject_cast<QPushButton*>(Control(c.id));
    ASSERT_NE(b, nullptr);
    // Equality covers the size as well, so a stretched picture fails here just as a frame drawn
    // around it would.
    EXPECT_EQ(Shown(b), PictureImage(c.normal)) << c.id;
    b->setFocus();  // a focused button draws no frame
    // setDown() changes only the look. No click is sent, so the minimise and close buttons do not
    // act on the window in the middle of the test.
    b->setDown(true);
    Settle();
    EXPECT_EQ(Shown(b), PictureImage(c.pressed)) << c.id;
    b->setDown(false);
    b->setEnabled(false);  // nor does a disabled one look different
    Settle();
    EXPECT_EQ(Shown(b), PictureImage(c.normal)) << c.id;
    b->setEnabled(true);
  }
}

TEST_F(MainWindow, PictureShowsBehindTheRadioAndCheckGlyphs) {
  Start();
  const QImage face = Face();
  for (int id : {IDC_REPAIR_MODE, IDC_PROGRAM_BOX, IDC_ESC}) {
    QWidget* c = Control(id);
    const QImage shown = Shown(c);
    // Each of these controls has 20 x 20 = 400 pixels, compared with the part of the window's
    // picture that lies under it. Too few differing pixels mean that no glyph was drawn, too few
    // equal ones that the picture was painted over. The limits are loose because the exact glyph
    // is up to the style.
    int same = 0, differ = 0;
    for (int y = 0; y < c->height(); ++y) {
      for (int x = 0; x < c->width(); ++x) {
        (shown.pixel(x, y) == Opaque(face.pixel(c->x() + x, c->y() + y)) ? same : differ)++;
      }
    }
    EXPECT_GT(differ, 30) << id << ": the glyph is drawn";
    EXPECT_GT(same, 100) << id << ": the control filled its background";
    // Right of the glyph, inside the control: the picture's own pixel.
    EXPECT_EQ(shown.pixel(c->width() - 1, c->height() / 2),
              Opaque(face.pixel(c->x() + c->width() - 1, c->y() + c->height() / 2)))
        << id;
  }
}

class LampWindow : public DesktopFixture {
 protected:
  // Exactly one picture of each pair is shown, and the screen shows it.
  void ExpectLamps(bool usb, bool box, bool esc) {
    // green is the expected state of the pair; the other fields are the control and picture
    // numbers for off and on.
    struct Pair { int off, on, offPicture, onPicture; bool green; };
    for (const Pair p : {Pair{IDC_USB_LAMP_OFF, IDC_USB_LAMP_ON, IDB_USB_LAMP_OFF, IDB_USB_LAMP_ON, usb},
                         Pair{IDC_BOX_LAMP_OFF, IDC_BOX_LAMP_ON, IDB_BOX_LAMP_OFF, IDB_BOX_LAMP_ON, box},
                         Pair{IDC_ESC_LAMP_OFF, IDC_ESC_LAMP_ON, IDB_ESC_LAMP_OFF, IDB_ESC_LAMP_ON, esc}}) {
      EXPECT_EQ(Control(p.on)->isVisible(), p.green) << p.on;
      EXPECT_EQ(Control(p.off)->isVisible(), !p.green) << p.off;
      // Shown() grabs the window at the control's place, whether or not that control is visible.
      // As both lamps share the rectangle, asking for the "on" control also shows the grey picture
      // when the lamp is off.
      EXPECT_EQ(Shown(Control(p.on)), PictureImage(p.green ? p.onPicture : p.offPicture)) << p.on;
    }
  }
};

// The first paint, before any poll: the simulated box was found by the
// start-up search, and nothing is ready yet.
TEST_F(LampWindow, FirstPaintShowsTheStartUpState) {
  Start();
  ExpectLamps(/*usb=*/true, /*box=*/false, /*esc=*/false);
}

// One row of the table: connected and target are put into the controller, the lamps and barReset
// are what must come out. barReset means that the bar falls back to 0 percent without text.
struct LampRow {
  const char* name;
  int connected, target;
  bool usb, box, esc, barReset;
};

class Lamps : public LampWindow, public ::testing::WithParamInterface<LampRow> {};

// Sets the state directly, without a box or a poll. The bar is first filled to 100 percent with a
// text, so that a reset and an untouched bar can be told apart.
TEST_P(Lamps, ShowTheirRowOfTheTable) {
  const LampRow& r = GetParam();
  Start();
  State().m_bUsbConnected = r.connected;
  State().m_nTarget = r.target;
  State().m_progress.SetPos(100);
  State().m_progress.SetText("Update Successfull!");
  dlg_->UpdateIndicators();
  Settle();
  ExpectLamps(r.usb, r.box, r.esc);
  auto* bar = Window().Bar();
  EXPECT_EQ(bar->PaintedText(), r.barReset ? QString() : QStringLiteral("Update Successfull!"));
  EXPECT_EQ(bar->PaintedPercent(), r.barReset ? 0 : 100);
}

// The Disconnected row keeps an ESC as its target on purpose: without the USB connection every
// lamp is grey whatever the target says. The bar is reset in the two rows where nothing is ready
// and kept in the two where something is.
INSTANTIATE_TEST_SUITE_P(
    IndicatorTable, Lamps,
    ::testing::Values(LampRow{"Disconnected", 0, TARGET_ESC, false, false, false, true},
                      LampRow{"ConnectedNothingReady", 1, TARGET_NONE, true, false, false, true},
                      LampRow{"BoxBootloaderReady", 1, TARGET_BOX_BOOTLOADER, true, true, false, false},
                      LampRow{"EscReady", 1, TARGET_ESC, true, false, true, false}),
    [](const auto& p) { return std::string(p.param.name); });

// ---- the progress bar, as the screen shows it ----

class Bar : public DesktopFixture {
 protected:
  void SetUp() override { Start(); }
  CProcessCtrlEx& Model() { return State().m_progress; }
  QWidget* Widget() { return Control(IDC_PROGRESS); }
  // Grabs the bar afresh on each call, so a test that reads many pixels should keep one image. Its
  // coordinates start at the bar's own corner: (0, 0) here is (92, 234) in the window.
  QImage Screen() { return Shown(Widget()); }
  QRgb At(int x, int y) { return Screen().pixel(x, y); }
};

TEST_F(Bar, FullBarRowsAndCornersAsDrawn) {
  Model().SetPos(100);
  Settle();
  const QImage s = Screen();
  // Column 20 is well away from the rounded corners. The fill covers rows 1 to 22 there, while row
  // 23 and column 398 stay grey even at 100 percent.
  EXPECT_EQ(s.pixel(20, 22), qRgb(244, 184, 11));
  EXPECT_EQ(s.pixel(20, 1), qRgb(1, 0, 254));
  EXPECT_EQ(s.pixel(398, 10), qRgb(243, 243, 243));
  EXPECT_EQ(s.pixel(20, 23), qRgb(243, 243, 243));
  // The control is cut to its rounded shape: the window's picture shows at
  // the corners.
  const QImage face = Face();
  EXPECT_EQ(s.pixel(0, 0), Opaque(face.pixel(92, 234)));
  EXPECT_EQ(s.pixel(399, 24), Opaque(face.pixel(92 + 399, 234 + 24)));
  // Two pixels to the right, the top row already belongs to the bar, so the corner cut is small.
  EXPECT_NE(s.pixel(2, 0), Opaque(face.pixel(94, 234)));
}

// right is 4 * pos - 1, as the bar is 400 pixels wide for 100 percent. The last coloured column is
// right - 2 and the next one is grey: at 50 percent column 197 is filled and column 198 is not.
TEST_F(Bar, FillCoversOneToTwoLessThanItsRightEdge) {
  struct Case { int pos, right; };
  for (const Case c : {Case{1, 3}, Case{50, 199}, Case{100, 399}}) {
    Model().SetPos(c.pos);
    Settle();
    const QImage s = Screen();
    for (const int y : {5, 12, 20}) {
      EXPECT_NE(s.pixel(c.right - 2, y), qRgb(243, 243, 243)) << c.pos << " y " << y;
      EXPECT_EQ(s.pixel(c.right - 1, y), qRgb(243, 243, 243)) << c.pos << " y " << y;
    }
    // The fill starts at column 1. At 1 percent that is also its last column, since right - 2 is 3
    // - 2 = 1.
    EXPECT_NE(s.pixel(1, 12), qRgb(243, 243, 243)) << c.pos;
  }
}

TEST_F(Bar, ZeroPercentShowsOnlyGreyAndFrame) {
  Model().SetPos(0);
  Settle();
  const QImage s = Screen();
  // Built with the control's own size, so the masks line up with the grabbed image pixel for
  // pixel.
  const PixelMask shape = RoundRectRegion(400, 25, 7, 7);
  const PixelMask frame = FrameOf(shape);
  const QRgb shadow = Opaque(Widget()->palette().color(QPalette::Shadow).rgb());
  for (int y = 0; y < 25; ++y) {
    for (int x = 0; x < 400; ++x) {
      // Every pixel is put into one of three groups: the frame, the inside of the shape, and the
      // corners outside it. The corners are skipped, because the window's picture shows there.
      if (frame.Contains(x, y)) {
        ASSERT_EQ(s.pixel(x, y), shadow) << x << "," << y;
      } else if (shape.Contains(x, y)) {
        ASSERT_EQ(s.pixel(x, y), qRgb(243, 243, 243)) << x << "," << y;
      }
    }
  }
}

TEST_F(Bar, OutOfRangePositionAndTextAloneLeaveTheScreenAsItWas) {
  Model().SetPos(40);
  Settle();
  const QImage before = Screen();
  // The number of paints is compared too, since a needless repaint that draws the same picture
  // would not show in the image.
  const int paints = Window().Bar()->Paints();
  Model().SetPos(101);
  Model().SetPos(-1);
  Model().SetText("Update Successfull!");
  Settle();
  EXPECT_EQ(Screen(), before);
  EXPECT_EQ(Window().Bar()->Paints(), paints);
  // The next repaint shows the text.
  Model().SetPos(40);
  // The position was 40 already, and setting it again must still bring a repaint, or the new text
  // would stay unseen.
  Settle();
  EXPECT_NE(Screen(), before);
  EXPECT_EQ(Window().Bar()->PaintedText(), QStringLiteral("Update Successfull!"));
}

// Two hundred wide letters cannot fit into 400 pixels, so the text must run off both sides. The
// tab and the "&" at the end must neither break the line nor upset the drawing.
TEST_F(Bar, LongTextIsCentredAndCutAtBothEdgesOnOneLine) {
  Model().SetText(std::string(200, 'W') + "\t&x");
  // Setting a text alone does not repaint the bar, so the test asks for the repaint itself.
  window_->InvalidateControl(IDC_PROGRESS);
  Settle();
  const QImage s = Screen();
  // The text's colour is pure green; the bar's grey and frame have none.
  auto isText = [](QRgb c) { return qGreen(c) > qRed(c) + 40 && qGreen(c) > qBlue(c) + 40; };
  int textRows = 0;
  bool left = false, right = false;
  for (int y = 0; y < 25; ++y) {
    bool row = false;
    for (int x = 0; x < 400; ++x) {
      if (!isText(s.pixel(x, y))) continue;
      row = true;
      // Text must come within 12 pixels of either edge: columns 0 to 11 on the left, 388 to 399 on
      // the right.
      left = left || x < 12;
      right = right || x > 387;
    }
    textRows += row ? 1 : 0;
  }
  EXPECT_TRUE(left);
  EXPECT_TRUE(right);
  EXPECT_GT(textRows, 4);
  // Rows that contain text may not outnumber the height of one line; wrapped text would need more.
  EXPECT_LE(textRows, QFontMetrics(Widget()->font()).height());
}

TEST_F(Bar, AskedRepaintHappensAtOnceWhenTheWindowIsUpdatedNow) {
  const int paints = Window().Bar()->Paints();
  Model().SetPos(70);
  window_->UpdateWindowNow();  // no event loop turn in between
  // Exactly one more paint: SetPos() only asks for it, and the update then carries it out once.
  EXPECT_EQ(Window().Bar()->Paints(), paints + 1);
  EXPECT_EQ(Window().Bar()->PaintedPercent(), 70);
}

// ---- the window's own behaviour ----

TEST_F(MainWindow, PressOnTheBackgroundMovesTheWindowAndOnAControlDoesNot) {
  Start();
  Window().move(100, 100);
  Settle();
  const QPoint start = Window().pos();
  QTest::mousePress(&Window(), Qt::LeftButton, {}, QPoint(300, 150));
  QTest::mouseMove(&Window(), QPoint(340, 180));
  // The window has moved under the pointer by now, so this point lies another (40, 30) further on
  // the screen. The expected distance is that of the one move, which means the release must not
  // drag the window again.
  QTest::mouseRelease(&Window(), Qt::LeftButton, {}, QPoint(340, 180));
  EXPECT_EQ(Window().pos(), start + QPoint(40, 30));

  // The same drag, begun on a radio button, must leave the window where the first drag put it.
  const QPoint moved = Window().pos();
  QWidget* radio = Control(IDC_ESC);
  QTest::mousePress(radio, Qt::LeftButton, {}, QPoint(5, 10));
  QTest::mouseMove(radio, QPoint(45, 40));
  QTest::mouseRelease(radio, Qt::LeftButton, {}, QPoint(45, 40));
  EXPECT_EQ(Window().pos(), moved);
}

TEST_F(MainWindow, EscapeClosesAsTheCloseButtonDoes) {
  Start();
  QTest::keyClick(&Window(), Qt::Key_Escape);
  EXPECT_TRUE(window_->Destroyed());
  EXPECT_FALSE(Window().isVisible());
}

TEST_F(MainWindow, WindowManagersCloseGoesThroughTheController) {
  Start();
  // Only the flag is set and no update is running, so none will reach its ending and carry out the
  // close. The test therefore clears the flag and closes again.
  State().m_bUpdating = true;  // an update defers the close
  Window().close();
  EXPECT_FALSE(window_->Destroyed());
  EXPECT_TRUE(Window().isVisible());
  State().m_bUpdating = false;
  Window().close();
  EXPECT_TRUE(window_->Destroyed());
}

// Draws a single character in the application's font. Canvas, size and colours are fixed, so two
// results differ only if the characters themselves are drawn differently.
QImage Glyph(char32_t c) {
  QImage img(32, 32, QImage::Format_RGB32);
  img.fill(Qt::white);
  QPainter p(&img);
  QFont f = QApplication::font();
  f.setPixelSize(24);
  p.setFont(f);
  p.setPen(Qt::black);
  p.drawText(img.rect(), Qt::AlignCenter, QString::fromUcs4(&c, 1));
  return img;
}

// Both answers are armed at once and find their windows by type: while the menu is open, the poll
// for the About box sees a widget of another class and keeps waiting. The limit of 5 s counts from
// here for both.
TEST_F(MainWindow, ContextMenuOpensTheAboutBoxWithItsTexts) {
  Start();
  QString error, menuText, title, line, ok;
  QRect icon, lineAt, okAt;
  QSize size;
  WhenShown<QMenu>(
      [&](QMenu* m) {
        menuText = m->actions().value(0)->text();
        QTest::keyClick(m, Qt::Key_A);  // the item's "(&A)"
      },
      &error);
  WhenShown<qt::CAboutDlg>(
      [&](qt::CAboutDlg* d) {
        // Everything is copied out while the box is open, because it is not certain to exist once
        // the event has been handled.
        title = d->windowTitle();
        size = d->size();
        icon = d->Icon()->geometry();
        line = d->Line()->text();
        lineAt = d->Line()->geometry();
        ok = d->OkButton()->text();
        okAt = d->OkButton()->geometry();
        QTest::keyClick(d, Qt::Key_Escape);
      },
      &error);
  const QPoint at(300, 150);
  QContextMenuEvent event(QContextMenuEvent::Mouse, at, Window().mapToGlobal(at));
  QApplication::sendEvent(&Window(), &event);  // returns when menu and box are done
  ASSERT_TRUE(error.isEmpty()) << error.toStdString();
  EXPECT_EQ(menuText, QStringLiteral("关于 Tarvo(&A)..."));
  EXPECT_EQ(title, QStringLiteral("关于 Tarvo"));
  EXPECT_EQ(line, QStringLiteral("Tarvo，2.1 版"));
  EXPECT_EQ(ok, QStringLiteral("确定"));
  EXPECT_EQ(size, QSize(298, 116));
  EXPECT_EQ(icon.topLeft(), QPoint(25, 26));
  EXPECT_EQ(lineAt.topLeft(), QPoint(74, 26));
  EXPECT_EQ(okAt, QRect(198, 77, 88, 26));
  // The Chinese text has a font: without one every glyph is the same box.
  EXPECT_NE(Glyph(U'关'), Glyph(U'于'));
  EXPECT_NE(Glyph(U'于'), Glyph(U'版'));
}

// Works like the About test, with the file dialog as the second window. It then reads the saved
// file back to see that the log really reached the chosen place.
TEST_F(MainWindow, SaveLogBesideAboutWritesTheSessionsLogWhereTheUserChooses) {
  Start();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QString error, title, suggested;
  QStringList items;
  WhenShown<QMenu>(
      [&](QMenu* m) {
        for (QAction* a : m->actions()) items << a->text();
        // The second item has no letter of its own to press, unlike About with its "(&A)", so it
        // is made the active one and chosen with Return.
        m->setActiveAction(m->actions().value(1));
        QTest::keyClick(m, Qt::Key_Return);
      },
      &error);
  WhenShown<QFileDialog>(
      [&](QFileDialog* fd) {
        title = fd->windowTitle();
        if (auto* name = fd->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
          // Read before the next step overwrites the name that the dialog proposes.
          suggested = name->text();
          // Typed without its extension: the dialog adds ".log".
          name->setText(dir.filePath(QStringLiteral("report")));
          QTest::keyClick(name, Qt::Key_Return);
        }
      },
      &error);
  const QPoint at(300, 150);
  QContextMenuEvent event(QContextMenuEvent::Mouse, at, Window().mapToGlobal(at));
  QApplication::sendEvent(&Window(), &event);
  ASSERT_TRUE(error.isEmpty()) << error.toStdString();
  EXPECT_EQ(items, QStringList({QStringLiteral("关于 Tarvo(&A)..."), QStringLiteral("Save log...")}));
  EXPECT_EQ(title, QStringLiteral("Save log"));
  EXPECT_EQ(suggested, QStringLiteral("stelvane-link.log"));

  QFile saved(dir.filePath(QStringLiteral("report.log")));
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  // Skipping empty parts drops the empty string that split() leaves after the last line's newline.
  const QStringList lines = QString::fromUtf8(saved.readAll()).split('\n', Qt::SkipEmptyParts);
  // Fatal, because the checks below index the first three lines.
  ASSERT_GE(lines.size(), 3);
  // Date, "T", time with milliseconds, "Z" and a space. Every line must begin like this, so an
  // entry that spilled over into a second line would fail.
  const QRegularExpression stamp(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z "));
  for (const QString& line : lines) EXPECT_TRUE(stamp.match(line).hasMatch()) << line.toStdString();
  // The first three lines have a fixed order: the program, the bridge, the device search. Whatever
  // follows only needs its time stamp.
  EXPECT_TRUE(lines[0].contains(QStringLiteral(" program: stelvane-link "))) << lines[0].toStdString();
  EXPECT_TRUE(lines[1].contains(QStringLiteral("bridge: simulated, the built-in simulator (esc)")));
  EXPECT_TRUE(lines[2].contains(QStringLiteral("device search: 1 bridge device(s), program box 10C4:EA61 opened")));
}

}  // namespace
}  // namespace stelvane::testing
