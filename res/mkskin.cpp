// mkskin: draws the window's pictures, our own artwork, and writes them into
// a folder: NUMBER.png for every resource number (the window embeds these),
// and win32/NUMBER.bmp (24-bit) plus win32/128.ico for a Windows build.
//
//   mkskin OUTDIR
//
// The pictures are committed; run this again only to change them. Text is
// drawn from the DejaVu Sans Bold outline scaled into each element's pixel
// box, so the boxes hold exactly and no other font is needed.
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cstdint>
#include <cstdio>

#include "ui/Skin.h"

namespace {

using namespace stelvane;

// An absolute path with no fallback: main stops with exit code 1 when the font cannot be loaded
// from here.
constexpr char kFontFile[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

// Where the controls that show a picture sit on the background: a picture's
// corners are the background under it, so its rounded face blends in.
struct Spot {
  // The x and y are the control's top left pixel on the background picture.
  int number, x, y;
};
// Both states of a control share one spot, so swapping its pictures leaves the corners unchanged.
// When a control moves in the window, its two entries must move too, or its corners show the wrong
// piece of board.
constexpr Spot kSpots[] = {
    {IDB_SELECT, 16, 234},       {IDB_SELECT_DOWN, 16, 234},   {IDB_MINIMIZE, 520, 4},
    {IDB_MINIMIZE_DOWN, 520, 4}, {IDB_CLOSE, 554, 4},          {IDB_CLOSE_DOWN, 554, 4},
    {IDB_BOX_LAMP_OFF, 14, 290}, {IDB_BOX_LAMP_ON, 14, 290},   {IDB_ESC_LAMP_OFF, 252, 290},
    {IDB_ESC_LAMP_ON, 252, 290}, {IDB_USB_LAMP_OFF, 465, 290}, {IDB_USB_LAMP_ON, 465, 290},
};

// Set by main once the font is loaded and read by DrawFitted, so it must be filled before any
// picture with text is drawn.
QString g_family;

QRectF Inclusive(const PixelBox& b) { return QRectF(b.left, b.top, b.Width(), b.Height()); }

// The text's outline stretched so that its ink fills `box` exactly.
void DrawFitted(QPainter& p, std::string_view text, const QRectF& box, const QColor& color) {
  // The size of 64 does not show in the result, because the outline is scaled to the box
  // afterwards.
  QFont font(g_family);
  font.setPixelSize(64);
  font.setWeight(QFont::Bold);
  QPainterPath path;
  path.addText(0, 0, font, QString::fromUtf8(text.data(), static_cast<int>(text.size())));
  // The ink's own bounds, not the font's line height or advance. The text must have some ink: a
  // lone space would give a zero width to divide by below.
  const QRectF ink = path.boundingRect();
  // Qt applies the last call first: the ink moves to the origin, is scaled, then moves to the box.
  // An ink 195 wide going into a box 39 wide is scaled by 0.2. Width and height scale separately,
  // so letters may be stretched.
  QTransform t;
  t.translate(box.left(), box.top());
  t.scale(box.width() / ink.width(), box.height() / ink.height());
  t.translate(-ink.left(), -ink.top());
  // The caller's pen, brush and antialiasing come back at restore; Background relies on that
  // between its labels and its boxes.
  p.save();
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(Qt::NoPen);
  p.setBrush(color);
  p.drawPath(t.map(path));
  p.restore();
}

// A small fixed generator, so that the board looks the same every run.
struct Lcg {
  std::uint32_t s = 0x5EED1234u;
  // Returns 0 to n - 1; n must be above zero. Each call moves the state on, so adding, removing or
  // reordering calls changes everything drawn after it.
  int Next(int n) {
    s = s * 1664525u + 1013904223u;
    // The low eight bits are dropped because they repeat after short cycles in a generator that
    // wraps at 32 bits; Next(2) would otherwise simply alternate.
    return static_cast<int>((s >> 8) % static_cast<std::uint32_t>(n));
  }
};

void DrawCircuitBoard(QPainter& p, const QRect& area) {
  QLinearGradient base(area.topLeft(), area.bottomRight());
  base.setColorAt(0, QColor(14, 34, 78));
  base.setColorAt(1, QColor(6, 18, 46));
  p.fillRect(area, base);

  Lcg rng;
  p.setRenderHint(QPainter::Antialiasing, true);
  const QColor traces[] = {QColor(28, 66, 122), QColor(36, 82, 140), QColor(22, 54, 104)};
  for (int i = 0; i < 70; ++i) {
    // A trace: a straight run, a 45-degree bend, another straight run, a pad.
    QPointF at(area.left() + rng.Next(area.width()), area.top() + rng.Next(area.height()));
    const bool horizontal = rng.Next(2) == 0;
    // The first run is 20 to 109 pixels long, the bend 8 to 37 across and down, the last run 10 to
    // 79. Nothing keeps a trace inside the area; the painter clips what leaves the image.
    const int len1 = 20 + rng.Next(90), len2 = 8 + rng.Next(30), len3 = 10 + rng.Next(70);
    const int sx = rng.Next(2) ? 1 : -1, sy = rng.Next(2) ? 1 : -1;
    QPainterPath path(at);
    // With horizontal, sx 1, sy -1 and lengths 40, 10 and 20, a trace from (100, 100) goes to
    // (140, 100), (150, 90) and (170, 90).
    at += horizontal ? QPointF(sx * len1, 0) : QPointF(0, sy * len1);
    path.lineTo(at);
    at += QPointF(sx * len2, sy * len2);
    path.lineTo(at);
    at += horizontal ? QPointF(sx * len3, 0) : QPointF(0, sy * len3);
    path.lineTo(at);
    const QColor c = traces[i % 3];
    p.setPen(QPen(c, 1 + rng.Next(2), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    // The pads come after the trace so that their dark filling covers its ends.
    p.setPen(QPen(c.lighter(150), 1));
    p.setBrush(QColor(10, 26, 60));
    p.drawEllipse(at, 2.5, 2.5);
    // By now `at` is the far end, so the starting point is taken from the path's first element.
    p.drawEllipse(path.elementAt(0), 2.0, 2.0);
  }
  // A few chips with their pins.
  for (int i = 0; i < 5; ++i) {
    const QRectF chip(area.left() + 300 + rng.Next(260), area.top() + 50 + rng.Next(150),
                      30 + rng.Next(30), 18 + rng.Next(14));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(40, 74, 120));
    // Each pin is one bar through the whole chip, standing out 3 pixels above and below; the body
    // painted next hides its middle. A chip 30 wide gets pins at 4, 10, 16 and 22 from its left
    // edge.
    for (qreal x = chip.left() + 4; x < chip.right() - 3; x += 6) {
      p.drawRect(QRectF(x, chip.top() - 3, 2, chip.height() + 6));
    }
    p.setBrush(QColor(12, 22, 40));
    p.drawRoundedRect(chip, 2, 2);
  }
  // Left off for the plain fills that follow; callers that want smooth edges turn it on again.
  p.setRenderHint(QPainter::Antialiasing, false);
}

void DrawBox(QPainter& p, const PixelBox& b, const QColor& c) {
  p.fillRect(QRect(b.left, b.top, b.Width(), b.Height()), c);
}

QImage Background() {
  // The size is looked up by position, so reordering kSkinPictures would change the canvas.
  QImage img(kSkinPictures[7].width, kSkinPictures[7].height, QImage::Format_RGB32);
  QPainter p(&img);
  const QRect all = img.rect();
  DrawCircuitBoard(p, all);

  // Panels behind the controls and the connection row.
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(QPen(QColor(70, 110, 170), 1));
  // Partly transparent, so the board stays visible through the panels.
  p.setBrush(QColor(4, 12, 32, 150));
  // The half pixel puts the middle of the one-pixel outline on a pixel's centre, which keeps its
  // straight sides sharp instead of spread over two pixels.
  p.drawRoundedRect(QRectF(8.5, 44.5, 254, 120), 6, 6);
  p.drawRoundedRect(QRectF(8.5, 182.5, 575, 88), 6, 6);
  p.drawRoundedRect(QRectF(8.5, 283.5, 582, 30), 6, 6);
  p.setRenderHint(QPainter::Antialiasing, false);

  // Title strip with the program's name and a painted close button; the
  // window's own minimize and close buttons lie over that corner.
  QLinearGradient strip(0, kTitleStrip.top, 0, kTitleStrip.bottom);
  strip.setColorAt(0, QColor(218, 228, 240));
  strip.setColorAt(1, QColor(168, 186, 208));
  p.fillRect(Inclusive(kTitleStrip), strip);
  p.fillRect(QRect(0, kTitleStrip.bottom, all.width(), 1), QColor(112, 132, 160));
  DrawFitted(p, kTitleText.text, Inclusive(kTitleText.box), QColor(18, 30, 54));
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(QPen(QColor(120, 36, 30), 1));
  p.setBrush(QColor(196, 66, 52));
  // Drawn in by half a pixel on each side so that the outline stays within the box.
  const QRectF close = Inclusive(kPaintedCloseButton).adjusted(0.5, 0.5, -0.5, -0.5);
  p.drawRoundedRect(close, 3, 3);
  p.setPen(QPen(QColor(255, 255, 255), 2, Qt::SolidLine, Qt::RoundCap));
  const QPointF c = close.center();
  p.drawLine(c + QPointF(-4, -4), c + QPointF(4, 4));
  p.drawLine(c + QPointF(-4, 4), c + QPointF(4, -4));
  p.setRenderHint(QPainter::Antialiasing, false);

  for (const auto& label : kPaintedLabels) {
    DrawFitted(p, label.text, Inclusive(label.box), QColor(250, 250, 250));
  }
  for (const auto& line : kFirmwareVersionLabel) {
    DrawFitted(p, line.text, Inclusive(line.box), QColor(250, 250, 250));
  }

  const int b = kVersionFieldBorder;
  // The border is a larger grey box with the white field painted over it, so the order of these
  // two matters.
  DrawBox(p, {kVersionField.left - b, kVersionField.top - b, kVersionField.right + b,
              kVersionField.bottom + b},
          QColor(150, 154, 160));
  DrawBox(p, kVersionField, QColor(255, 255, 255));

  // A light edge; the outermost columns fall outside the window's shape.
  p.setPen(QColor(96, 136, 188));
  // The red brush of the close button is still set here; without this the rectangle below would
  // fill the board with it.
  p.setBrush(Qt::NoBrush);
  // QPainter draws a rectangle's right and bottom lines at x + width and y + height. For a picture
  // 600 wide the edge runs from column 1 to 598, leaving 0 and 599 untouched, and its lowest line
  // is the last row.
  p.drawRect(QRect(1, kTitleStrip.bottom + 1, all.width() - 3, all.height() - kTitleStrip.bottom - 2));
  return img;
}

// Returns a separate copy, so painting a control never marks the background.
QImage Under(const QImage& background, int number, int w, int h) {
  for (const Spot& s : kSpots) {
    if (s.number == number) return background.copy(s.x, s.y, w, h);
  }
  // A number with no spot gets an image whose pixels are not set, so a new control needs its entry
  // in kSpots first.
  return QImage(w, h, QImage::Format_RGB32);
}

QImage Button(const QImage& background, int number, int w, int h, QColor top, QColor bottom,
              QColor rim) {
  QImage img = Under(background, number, w, h);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing, true);
  QLinearGradient face(0, 0, 0, h);
  face.setColorAt(0, top);
  face.setColorAt(1, bottom);
  p.setPen(QPen(rim, 1));
  p.setBrush(face);
  // The outline's middle runs from 0.5 to w - 0.5, so the rim exactly fills the outer pixels; only
  // the corners outside the rounding keep the background.
  p.drawRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), 4, 4);
  return img;
}

QImage SelectButton(const QImage& bg, bool pressed) {
  QImage img = pressed ? Button(bg, IDB_SELECT_DOWN, 65, 25, QColor(40, 74, 142), QColor(18, 40, 94),
                                QColor(8, 18, 46))
                       : Button(bg, IDB_SELECT, 65, 25, QColor(196, 228, 252), QColor(128, 184, 236),
                                QColor(56, 96, 150));
  QPainter p(&img);
  const int shift = pressed ? 1 : 0;
  // Centred when up: 13 + 39 + 13 = 65 and 8 + 9 + 8 = 25. Pressed, the text moves one pixel right
  // and down.
  DrawFitted(p, "SELECT", QRectF(13 + shift, 8 + shift, 39, 9),
             pressed ? QColor(255, 255, 255) : QColor(14, 32, 68));
  return img;
}

const QColor kBeigeTop(210, 202, 184), kBeigeBottom(176, 166, 146), kBeigeRim(104, 96, 80);
const QColor kDarkTop(150, 140, 122), kDarkBottom(120, 110, 94), kDarkRim(70, 64, 52);

QImage MinimizeButton(const QImage& bg, bool pressed) {
  QImage img = pressed ? Button(bg, IDB_MINIMIZE_DOWN, 28, 23, kDarkTop, kDarkBottom, kDarkRim)
                       : Button(bg, IDB_MINIMIZE, 28, 23, kBeigeTop, kBeigeBottom, kBeigeRim);
  QPainter p(&img);
  p.fillRect(QRect(8, 14, 12, 3), QColor(255, 255, 255));
  return img;
}

QImage CloseButton(const QImage& bg, bool pressed) {
  QImage img = pressed ? Button(bg, IDB_CLOSE_DOWN, 40, 23, kDarkTop, kDarkBottom, kDarkRim)
                       : Button(bg, IDB_CLOSE, 40, 23, kBeigeTop, kBeigeBottom, kBeigeRim);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(QPen(QColor(255, 255, 255), 2.5, Qt::SolidLine, Qt::RoundCap));
  // The strokes cross at (20, 11.5), the middle of the 40 by 23 face.
  p.drawLine(QPointF(15, 6.5), QPointF(25, 16.5));
  p.drawLine(QPointF(15, 16.5), QPointF(25, 6.5));
  return img;
}

// `number` only chooses the background patch and `on` only the colours, so the caller must pass a
// matching pair.
QImage Lamp(const QImage& bg, int number, bool on) {
  QImage img = Under(bg, number, 16, 16);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing, true);
  // Centred up and left of the lamp's middle at (8, 8), which makes the highlight look lit from
  // that side.
  QRadialGradient glow(QPointF(6.5, 6), 8);
  glow.setColorAt(0, on ? QColor(200, 255, 200) : QColor(232, 232, 232));
  glow.setColorAt(0.45, on ? QColor(60, 210, 80) : QColor(168, 168, 168));
  glow.setColorAt(1, on ? QColor(14, 120, 34) : QColor(84, 84, 84));
  p.setPen(QPen(QColor(24, 28, 36), 1));
  p.setBrush(glow);
  p.drawEllipse(QPointF(8, 8), 6.8, 6.8);
  return img;
}

QImage Icon() {
  QImage img(256, 256, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing, true);
  QLinearGradient face(0, 16, 0, 240);
  face.setColorAt(0, QColor(44, 96, 176));
  face.setColorAt(1, QColor(10, 26, 66));
  p.setPen(QPen(QColor(150, 190, 236), 6));
  p.setBrush(face);
  // With half of the 6 wide pen outside it, the shape covers 16 to 240, the same span as the
  // gradient.
  p.drawRoundedRect(QRectF(19, 19, 218, 218), 44, 44);
  // Traces leaving the edge, as on the window's board.
  p.setPen(QPen(QColor(70, 130, 200), 8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPolyline(QPolygonF({QPointF(48, 200), QPointF(80, 168), QPointF(80, 120)}));
  p.drawPolyline(QPolygonF({QPointF(208, 56), QPointF(176, 88), QPointF(176, 136)}));
  // A lightning bolt: firmware flowing in.
  QPolygonF bolt({QPointF(146, 36), QPointF(82, 138), QPointF(122, 138), QPointF(104, 220),
                  QPointF(176, 110), QPointF(134, 110)});
  QLinearGradient amber(0, 36, 0, 220);
  amber.setColorAt(0, QColor(255, 226, 96));
  amber.setColorAt(1, QColor(255, 170, 20));
  p.setPen(QPen(QColor(120, 72, 0), 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(amber);
  p.drawPolygon(bolt);
  return img;
}

// One-picture icon file whose entry is the PNG itself (256 x 256 is written
// as 0 in the directory).
bool WriteIco(const QString& path, const QString& pngPath) {
  QFile png(pngPath);
  if (!png.open(QIODevice::ReadOnly)) return false;
  const QByteArray data = png.readAll();
  QByteArray ico;
  // Low byte first, as the icon format wants: 22 is written as 0x16, 0x00.
  auto put16 = [&ico](int v) {
    ico.append(static_cast<char>(v & 0xFF));
    ico.append(static_cast<char>((v >> 8) & 0xFF));
  };
  auto put32 = [&](qint64 v) {
    put16(static_cast<int>(v & 0xFFFF));
    put16(static_cast<int>((v >> 16) & 0xFFFF));
  };
  put16(0);  // reserved
  put16(1);  // icon
  put16(1);  // one picture
  ico.append(4, '\0');  // width, height (256), colours, reserved
  put16(1);             // planes
  put16(32);            // bits per pixel
  put32(data.size());
  // The picture's offset in the file: a 6-byte header and one 16-byte entry, so 22. Each further
  // entry would push it on by 16.
  put32(6 + 16);
  ico.append(data);
  QFile out(path);
  // A failed or short write gives a count other than the full size, and so false.
  return out.open(QIODevice::WriteOnly) && out.write(ico) == ico.size();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: mkskin OUTDIR\n");
    return 2;
  }
  // Outlines need the font machinery, not a screen.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Must come after the platform is chosen, which is read as the application is built, and before
  // the font database is used.
  QGuiApplication app(argc, argv);
  const int id = QFontDatabase::addApplicationFont(kFontFile);
  if (id < 0 || QFontDatabase::applicationFontFamilies(id).isEmpty()) {
    std::fprintf(stderr, "mkskin: cannot load %s (package fonts-dejavu-core)\n", kFontFile);
    return 1;
  }
  g_family = QFontDatabase::applicationFontFamilies(id).first();

  const QString dir = QString::fromLocal8Bit(argv[1]);
  const QString winDir = dir + "/win32";
  // Creates OUTDIR as well when it is missing, and succeeds when both folders exist.
  if (!QDir().mkpath(winDir)) return 1;

  // Drawn first because the buttons and lamps copy their corners from it.
  const QImage bg = Background();
  const std::pair<int, QImage> pictures[] = {
      {IDB_BACKGROUND, bg},
      {IDB_SELECT, SelectButton(bg, false)},
      {IDB_SELECT_DOWN, SelectButton(bg, true)},
      {IDB_MINIMIZE, MinimizeButton(bg, false)},
      {IDB_MINIMIZE_DOWN, MinimizeButton(bg, true)},
      {IDB_CLOSE, CloseButton(bg, false)},
      {IDB_CLOSE_DOWN, CloseButton(bg, true)},
      {IDB_BOX_LAMP_OFF, Lamp(bg, IDB_BOX_LAMP_OFF, false)},
      {IDB_BOX_LAMP_ON, Lamp(bg, IDB_BOX_LAMP_ON, true)},
      {IDB_ESC_LAMP_OFF, Lamp(bg, IDB_ESC_LAMP_OFF, false)},
      {IDB_ESC_LAMP_ON, Lamp(bg, IDB_ESC_LAMP_ON, true)},
      {IDB_USB_LAMP_OFF, Lamp(bg, IDB_USB_LAMP_OFF, false)},
      {IDB_USB_LAMP_ON, Lamp(bg, IDB_USB_LAMP_ON, true)},
  };
  bool ok = true;
  for (const auto& [number, image] : pictures) {
    const QString name = QString::number(number);
    // After the first failure nothing more is saved, but the files already written stay.
    ok = ok && image.save(dir + "/" + name + ".png") && image.save(winDir + "/" + name + ".bmp", "BMP");
  }
  const QString iconPng = dir + "/" + QString::number(IDI_MAINFRAME) + ".png";
  // The PNG must be saved first, since WriteIco reads it back from disk.
  ok = ok && Icon().save(iconPng) && WriteIco(winDir + "/" + QString::number(IDI_MAINFRAME) + ".ico", iconPng);
  if (!ok) std::fprintf(stderr, "mkskin: could not write the pictures into %s\n", argv[1]);
  return ok ? 0 : 1;
}
