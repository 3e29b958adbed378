#pragma once
// The main window: frameless, its face the background picture, cut to the
// window shape and the colour key, with every control of the window template
// as a child at the position the controller gives it.
#include <QImage>
#include <QPixmap>
#include <QPoint>
#include <QRegion>
#include <QWidget>
#include <functional>
#include <map>

namespace stelvane::qt {

class ProgressBarWidget;

// The region of `face` whose pixels are not the key colour, cut to `clip`.
QRegion MaskFromKeyColour(const QImage& face, const QRect& clip);

class SkinnedWindow : public QWidget {
 public:
  // A background that cannot be loaded leaves a normal framed window.
  explicit SkinnedWindow(const QString& backgroundPath);

  bool Skinned() const { return skinned_; }
  const QImage& Face() const { return face_; }
  QWidget* Control(int id) const;
  ProgressBarWidget* Bar() const { return bar_; }

  // What the window reports; set by the window-system host.
  std::function<void(int x, int y)> onBackgroundPress;
  std::function<void()> onCancel;      // Escape, or the window manager's close
  std::function<void()> onAboutItem;   // the context menu's About item
  std::function<void()> onSaveLogItem; // its "Save log..." item, shown when set
  std::function<void(int id)> onClick;

  // Moves the window with the mouse from the press that is under way.
  void StartDrag();
  // Lets the next close through (the controller destroys the window).
  void CloseForGood();
  bool DragFallbackActive() const { return dragging_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void CreateControls();

  bool skinned_ = false;
  QImage face_;
  QPixmap facePixmap_;
  std::map<int, QWidget*> controls_;
  ProgressBarWidget* bar_ = nullptr;
  QPoint pressGlobal_;
  QPoint dragOffset_;
  bool dragging_ = false;
  bool closing_ = false;
};

}  // namespace stelvane::qt
