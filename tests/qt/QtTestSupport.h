#pragma once
// Helpers for the desktop window's tests on Qt's offscreen platform.
#include <QApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace stelvane::testing {

// What the screen shows of `w` (a child or the window itself): the window's
// backing store, not a fresh paint, so a control that was not repainted
// shows its old face.
inline QImage Shown(const QWidget* w) {
  const QWidget* top = w->window();
  const QPoint at = w->mapTo(top, QPoint(0, 0));
  const QPixmap pixels = top->screen()->grabWindow(top->winId(), at.x(), at.y(), w->width(), w->height());
  return pixels.toImage().convertToFormat(QImage::Format_RGB32);
}

inline QRgb Opaque(QRgb c) { return c | 0xFF000000u; }

// Answers whatever T shows next (a modal dialog or a popup menu) from inside
// the event loop its exec() runs: polls, because it appears only once exec()
// has started, and gives up after 5 s (closing what is up, also when the
// answer did not close it) so that a broken test cannot hang. A failure is
// left in `error`, checked after exec().
template <class T>
void WhenShown(std::function<void(T*)> act, QString* error) {
  auto* poll = new QTimer;
  const QDeadlineTimer deadline(5000);
  QObject::connect(poll, &QTimer::timeout, [=] {
    QWidget* top = QApplication::activePopupWidget();
    if (top == nullptr) top = QApplication::activeModalWidget();
    if (auto* w = qobject_cast<T*>(top)) {
      poll->stop();
      poll->deleteLater();
      act(w);
      // An answer that did not close it must not leave exec() waiting.
      QTimer::singleShot(5000, w, [w, error] {
        if (!w->isVisible()) return;
        *error = QStringLiteral("%1 still open after the answer").arg(T::staticMetaObject.className());
        w->close();
      });
    } else if (deadline.hasExpired()) {
      poll->stop();
      poll->deleteLater();
      *error = QStringLiteral("no %1 appeared").arg(T::staticMetaObject.className());
      if (top != nullptr) top->close();
    }
  });
  poll->start(10);
}

}  // namespace stelvane::testing
