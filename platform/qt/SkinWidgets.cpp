#include "platform/qt/SkinWidgets.h"

#include <QBitmap>
#include <QImage>
#include <QPainter>
#include <QRegion>

#include "ui/BarPaint.h"

// The pictures are compiled into this static library; nothing refers to them
// by symbol, so they are registered by hand (outside any namespace).
static void RegisterPictures() { Q_INIT_RESOURCE(skin); }

namespace stelvane::qt {

void EnsurePictures() {
  static const bool registered = (RegisterPictures(), true);
  (void)registered;
}

QString PicturePath(int number) { return QStringLiteral(":/res/%1.png").arg(number); }

QPixmap Picture(int number) {
  EnsurePictures();
  return QPixmap(PicturePath(number));
}

BitmapButton::BitmapButton(int normal, int pressed, QWidget* parent)
    : QPushButton(parent), normal_(Picture(normal)), pressed_(Picture(pressed)) {
  setFlat(true);
  // Reachable with Tab and Space, but no focus frame is ever drawn.
  setFocusPolicy(Qt::TabFocus);
  setContextMenuPolicy(Qt::PreventContextMenu);
}

void BitmapButton::paintEvent(QPaintEvent*) {
  // No style call at all: no bevel, no text, no focus rectangle.
  QPainter p(this);
  p.drawPixmap(0, 0, isDown() ? pressed_ : normal_);
}

namespace {

QColor ToQColor(ColorRef c) { return QColor(RedOf(c), GreenOf(c), BlueOf(c)); }

ColorRef ToColorRef(const QColor& c) {
  return Rgb(static_cast<std::uint8_t>(c.red()), static_cast<std::uint8_t>(c.green()),
             static_cast<std::uint8_t>(c.blue()));
}

}  // namespace

ProgressBarWidget::ProgressBarWidget(QWidget* parent) : QWidget(parent) {
  // The window's own erase is never wanted: every paint covers the shape.
  setAttribute(Qt::WA_NoSystemBackground);
}

void ProgressBarWidget::resizeEvent(QResizeEvent*) {
  // The shape depends only on the size, so it is set when the size changes
  // rather than on every paint.
  const PixelMask shape =
      RoundRectRegion(width(), height(), CProcessCtrlEx::kCornerEllipse, CProcessCtrlEx::kCornerEllipse);
  QRegion region;
  for (const PixelRun& run : shape.Runs()) region += QRect(run.xFrom, run.y, run.xTo - run.xFrom, 1);
  setMask(region);
}

void ProgressBarWidget::paintEvent(QPaintEvent*) {
  const CProcessCtrlEx& bar = model_ != nullptr ? *model_ : untouched_;
  const int w = width(), h = height();
  const BarImage body = DrawBarBody(bar, w, h, ToColorRef(palette().color(QPalette::Shadow)));

  QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  for (int y = 0; y < h; ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < w; ++x) {
      if (body.shape.Contains(x, y)) {
        const ColorRef c = body.At(x, y);
        line[x] = qRgb(RedOf(c), GreenOf(c), BlueOf(c));
      }
    }
  }
  const QString text = QString::fromStdString(bar.Text());
  {
    QPainter ip(&image);
    ip.setFont(font());
    ip.setPen(ToQColor(bar.TextColor()));
    // One line, centred both ways, cut at the rectangle's edges (no
    // TextDontClip), tabs expanded, "&" plain (no TextShowMnemonic).
    ip.drawText(QRect(0, 0, w, h), Qt::AlignCenter | Qt::TextSingleLine | Qt::TextExpandTabs, text);
  }
  QPainter p(this);
  p.drawImage(0, 0, image);

  ++paints_;
  paintedPercent_ = bar.Percent();
  if (paintedText_ != text) {
    paintedText_ = text;
    setAccessibleDescription(text);
  }
}

}  // namespace stelvane::qt
