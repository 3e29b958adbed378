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

#include "app/Controls.h"
#include "platform/qt/SkinWidgets.h"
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
  setWindowTitle(QString::fromUtf8(kWindowTitle));
  setWindowIcon(Picture(IDI_MAINFRAME));
  setAccessibleName(QString::fromUtf8(kWindowTitle));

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
  auto add = [this](int id, QWidget* w, const char* name) {
    w->setObjectName(QStringLiteral("control%1").arg(id));
    w->setAccessibleName(QString::fromUtf8(name));
    controls_[id] = w;
    return w;
  };
  // The two pictures of a lamp pair lie on each other; the green one starts
  // hidden, so the grey one is shown until the controller says otherwise.
  auto lamp = [&](int id, int picture, const char* name) {
    auto* l = new QLabel(this);
    l->setPixmap(Picture(picture));
    add(id, l, name);
    if (id == IDC_USB_LAMP_ON || id == IDC_ESC_LAMP_ON || id == IDC_BOX_LAMP_ON) l->hide();
  };
  auto clicks = [this](QAbstractButton* b, int id) {
    b->setContextMenuPolicy(Qt::PreventContextMenu);
    connect(b, &QAbstractButton::clicked, this, [this, id] {
      if (onClick) onClick(id);
    });
  };
  // In the template's order, which is also the tab order.
  lamp(IDC_USB_LAMP_OFF, IDB_USB_LAMP_OFF, "USB Connection: off");
  lamp(IDC_ESC_LAMP_OFF, IDB_ESC_LAMP_OFF, "ESC Connection: off");
  lamp(IDC_ESC_LAMP_ON, IDB_ESC_LAMP_ON, "ESC Connection: on");
  lamp(IDC_USB_LAMP_ON, IDB_USB_LAMP_ON, "USB Connection: on");
  const struct {
    int id, normal, pressed;
    const char* name;
  } buttons[] = {{IDC_SELECT, IDB_SELECT, IDB_SELECT_DOWN, "SELECT"},
                 {IDC_MINIMIZE, IDB_MINIMIZE, IDB_MINIMIZE_DOWN, "minimize"},
                 {IDC_CLOSE, IDB_CLOSE, IDB_CLOSE_DOWN, "close"}};
  for (const auto& b : buttons) {
    auto* button = new BitmapButton(b.normal, b.pressed, this);
    add(b.id, button, b.name);
    clicks(button, b.id);
  }
  lamp(IDC_BOX_LAMP_OFF, IDB_BOX_LAMP_OFF, "Program Box Connection: off");
  lamp(IDC_BOX_LAMP_ON, IDB_BOX_LAMP_ON, "Program Box Connection: on");
  // The radio buttons and the check box carry no text (their labels are in
  // the picture) and fill no background, so the picture shows behind their
  // glyphs.
  for (const auto& [id, name] : {std::pair{IDC_PROGRAM_BOX, "PROGRAM BOX"}, {IDC_ESC, "ESC"}}) {
    auto* radio = new QRadioButton(this);
    add(id, radio, name);
    clicks(radio, id);
  }
  bar_ = new ProgressBarWidget(this);
  add(IDC_PROGRESS, bar_, "Progress");
  auto* repair = new QCheckBox(this);
  add(IDC_REPAIR_MODE, repair, "REPAIR MODE");
  clicks(repair, IDC_REPAIR_MODE);
  auto* version = new QLabel(this);
  // A centred static text in the default colours: it fills its own
  // background, text at the top.
  version->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  version->setAutoFillBackground(true);
  add(IDC_VERSION_TEXT, version, "FIRMWARE VERSION");
  for (auto& [id, w] : controls_) w->setGeometry(0, 0, 0, 0);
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
  QAction* about = menu.addAction(QString::fromUtf8(kAboutMenuItem));
  if (menu.exec(event->globalPos()) == about && onAboutItem) onAboutItem();
}

}  // namespace stelvane::qt
