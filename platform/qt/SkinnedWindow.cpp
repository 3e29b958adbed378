#include "platform/qt/SkinnedWindow.h"

#include <QBitmap>
#include <QCheckBox>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QRadioButton>
#include <QWindow>

#include "port/Controls.h"
#include "platform/qt/SkinWidgets.h"
#include "ui/MainWindow.h"
#include "ui/Skin.h"

namespace stelvane::qt {

QRegion MaskFromKeyColour(const QImage& face, const QRect& clip) {
  // MaskInColor although it reads backwards: key pixels get bit 1, which a
  // bitmap takes as "not in the region".
  const QRgb key = qRgb(RedOf(kSkinKeyColor), GreenOf(kSkinKeyColor), BlueOf(kSkinKeyColor));
  const QBitmap bits = QBitmap::fromImage(face.createMaskFromColor(key, Qt::MaskInColor));
  return QRegion(bits) & QRegion(clip);
}

SkinnedWindow::SkinnedWindow(const QString& backgroundPath) : QWidget(nullptr, Qt::Window) {
  setWindowTitle(QString::fromUtf8(kWindowTitle.data(), static_cast<qsizetype>(kWindowTitle.size())));
  setWindowIcon(Picture(IDI_MAINFRAME));
  setAccessibleName(QString::fromUtf8(kWindowTitle.data(), static_cast<qsizetype>(kWindowTitle.size())));

  EnsurePictures();
  face_ = QImage(backgroundPath).convertToFormat(QImage::Format_RGB32);
  skinned_ = !face_.isNull();
  if (skinned_) {
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    facePixmap_ = QPixmap::fromImage(face_);
    // The window is the picture's size; on a high-density display Qt scales
    // the whole of it by the display's ratio.
    setFixedSize(face_.size());
    const BarRect s = SkinClientShape(face_.width(), face_.height());
    setMask(MaskFromKeyColour(face_, QRect(s.left, s.top, s.right - s.left, s.bottom - s.top)));
  } else {
    // Without the picture the window keeps its caption and frame, at the
    // size the controls are laid out for.
    setFixedSize(kSkinPictures[7].width, kSkinPictures[7].height);
  }
  CreateControls();
}

QWidget* SkinnedWindow::Control(int id) const {
  const auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : it->second;
}

void SkinnedWindow::CreateControls() {
  // In the template's order, which is also the tab order.
  for (const ControlEntry& c : kMainControls) {
    QWidget* w = nullptr;
    switch (c.kind) {
      case ControlKind::Lamp: {
        auto* lamp = new QLabel(this);
        lamp->setPixmap(Picture(c.picture));
        w = lamp;
        break;
      }
      case ControlKind::ImageButton:
        w = new BitmapButton(c.picture, c.pressedPicture, this);
        break;
      // The radio buttons and the check box carry no text (their labels are
      // in the picture) and fill no background, so the picture shows behind
      // their glyphs.
      case ControlKind::Radio:
        w = new QRadioButton(this);
        break;
      case ControlKind::CheckBox:
        w = new QCheckBox(this);
        break;
      case ControlKind::Bar:
        w = bar_ = new ProgressBarWidget(this);
        break;
      case ControlKind::Text: {
        auto* text = new QLabel(this);
        // A centred static text in the default colours: it fills its own
        // background, text at the top.
        text->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        text->setAutoFillBackground(true);
        w = text;
        break;
      }
    }
    w->setObjectName(QStringLiteral("control%1").arg(c.id));
    w->setAccessibleName(QString::fromUtf8(c.accessibleName.data(), static_cast<qsizetype>(c.accessibleName.size())));
    w->setGeometry(0, 0, 0, 0);
    if (StartsHidden(c.id)) w->hide();
    controls_[c.id] = w;
    if (auto* button = qobject_cast<QAbstractButton*>(w)) {
      button->setContextMenuPolicy(Qt::PreventContextMenu);
      connect(button, &QAbstractButton::clicked, this, [this, id = c.id] {
        if (onClick) onClick(id);
      });
    }
  }
}

void SkinnedWindow::paintEvent(QPaintEvent*) {
  if (!skinned_) return;
  QPainter p(this);
  p.drawPixmap(0, 0, facePixmap_);
}

void SkinnedWindow::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  pressGlobal_ = event->globalPosition().toPoint();
  const QPoint at = event->position().toPoint();
  if (onBackgroundPress) onBackgroundPress(at.x(), at.y());
}

void SkinnedWindow::StartDrag() {
  // With a window manager the move is its own; without one (a bare X server)
  // the system move is refused and the window follows the mouse itself.
  if (windowHandle() != nullptr && windowHandle()->startSystemMove()) return;
  dragOffset_ = pressGlobal_ - pos();
  dragging_ = true;
}

void SkinnedWindow::mouseMoveEvent(QMouseEvent* event) {
  if (dragging_ && (event->buttons() & Qt::LeftButton)) {
    move(event->globalPosition().toPoint() - dragOffset_);
  }
}

void SkinnedWindow::mouseReleaseEvent(QMouseEvent* event) {
  dragging_ = false;
  QWidget::mouseReleaseEvent(event);
}

void SkinnedWindow::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    if (onCancel) onCancel();
    return;
  }
  QWidget::keyPressEvent(event);
}

void SkinnedWindow::CloseForGood() {
  closing_ = true;
  close();
}

void SkinnedWindow::closeEvent(QCloseEvent* event) {
  if (closing_) {
    event->accept();
    return;
  }
  // The window manager's close goes through the controller, which may defer
  // it until an update has ended.
  event->ignore();
  if (onCancel) onCancel();
}

void SkinnedWindow::contextMenuEvent(QContextMenuEvent* event) {
  // A frameless window has no system menu; its About item lives here.
  QMenu menu(this);
  QAction* about = menu.addAction(QString::fromUtf8(kAboutMenuItem.data(), static_cast<qsizetype>(kAboutMenuItem.size())));
  QAction* saveLog = nullptr;
  if (onSaveLogItem) {
    saveLog = menu.addAction(QString::fromUtf8(kSaveLogMenuItem.data(), static_cast<qsizetype>(kSaveLogMenuItem.size())));
  }
  QAction* chosen = menu.exec(event->globalPos());
  if (chosen == nullptr) return;
  if (chosen == about && onAboutItem) onAboutItem();
  if (chosen == saveLog) onSaveLogItem();
}

}  // namespace stelvane::qt
