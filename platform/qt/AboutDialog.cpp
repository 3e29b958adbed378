/*
 * Builds a small fixed-size About box from dialog units: an icon, one line of text and a default
 * button whose click accepts the dialog. The constructor does all the work; Qt's parent ownership
 * deletes the child widgets, so the raw pointers kept for the accessors need no delete.
 */
#include "platform/qt/AboutDialog.h"

#include "ui/MainWindow.h"

#include <QLabel>
#include <QPushButton>

#include "platform/qt/SkinWidgets.h"
#include "ui/Skin.h"

namespace stelvane::qt {

namespace {

QRect DialogRect(int x, int y, int w, int h) {
  return QRect(DluToPixelsX(x), DluToPixelsY(y), DluToPixelsX(w), DluToPixelsY(h));
}

constexpr int kIconSize = 32;  // the system's standard icon size

}  // namespace

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QString::fromUtf8(kAboutTitle.data(), static_cast<qsizetype>(kAboutTitle.size())));
  setWindowIcon(Picture(IDI_MAINFRAME));
  setFixedSize(DluToPixelsX(170), DluToPixelsY(62));

  icon_ = new QLabel(this);
  icon_->setPixmap(Picture(IDI_MAINFRAME).scaled(kIconSize, kIconSize, Qt::KeepAspectRatio,
                                                  Qt::SmoothTransformation));
  // The position is in dialog units, but the size stays in pixels to match the pixmap scaled
  // above.
  icon_->setGeometry(DluToPixelsX(14), DluToPixelsY(14), kIconSize, kIconSize);
  icon_->setAccessibleName(QStringLiteral("Tarvo"));

  line_ = new QLabel(QString::fromUtf8(kAboutLine.data(), static_cast<qsizetype>(kAboutLine.size())), this);
  line_->move(DluToPixelsX(42), DluToPixelsY(14));
  // A label's size does not follow its text by itself.
  line_->adjustSize();

  ok_ = new QPushButton(QString::fromUtf8(kAboutOk.data(), static_cast<qsizetype>(kAboutOk.size())), this);
  ok_->setGeometry(DialogRect(113, 41, 50, 14));
  ok_->setDefault(true);
  // The OK identifier: OK or Escape closes the box.
  connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
}

}  // namespace stelvane::qt
