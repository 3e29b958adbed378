#pragma once
// The controls of the skinned window that draw themselves from pictures or
// from a model: the picture buttons and the progress bar.
#include <QPixmap>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include "ui/ProcessCtrlEx.h"

namespace stelvane::qt {

// Makes the embedded pictures available; done by every user below.
void EnsurePictures();

// The embedded picture of a resource number (":/res/191.png" for 191).
QString PicturePath(int number);
QPixmap Picture(int number);

// A push button that is nothing but two pictures copied 1:1 into its
// rectangle: the pressed one while it is held down, the normal one in every
// other state, focused and disabled included. No text, no focus frame.
class BitmapButton : public QPushButton {
 public:
  BitmapButton(int normal, int pressed, QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QPixmap normal_, pressed_;
};

// The rounded progress bar. It paints what the bar model says, into one
// off-screen image copied in a single piece, and cuts itself to the model's
// rounded shape so the window's background shows at the corners.
class ProgressBarWidget : public QWidget {
 public:
  explicit ProgressBarWidget(QWidget* parent);
  // The model lives in the controller; without one an untouched bar shows.
  void SetModel(const CProcessCtrlEx* model) { model_ = model; }
  // What the last paint put on the screen.
  int PaintedPercent() const { return paintedPercent_; }
  const QString& PaintedText() const { return paintedText_; }
  int Paints() const { return paints_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  const CProcessCtrlEx* model_ = nullptr;
  CProcessCtrlEx untouched_;
  int paintedPercent_ = 0;
  QString paintedText_;
  int paints_ = 0;
};

}  // namespace stelvane::qt
