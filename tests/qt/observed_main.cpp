// stelvane-link as it ships, plus an observer for the end-to-end test: every
// change of what the window shows (the version text, the lamps, the bar as
// last painted) is appended to the file named by STELVANE_OBSERVE, so that a
// script driving the real window with mouse and keyboard can wait for it.
// The program's own behaviour is untouched; only this test binary watches.
#include <QFile>
#include <QLabel>
#include <QTimer>
#include <QWidget>

#include "port/Controls.h"
#include "platform/qt/DesktopApp.h"
#include "platform/qt/QtWindowSystem.h"
#include "platform/qt/SkinWidgets.h"

namespace {

using stelvane::qt::QtWindowSystem;

QString Lamp(QtWindowSystem& w, int on) { return w.Control(on)->isVisible() ? "on" : "off"; }

QString Describe(QtWindowSystem& w) {
  using namespace stelvane;
  const auto* version = qobject_cast<QLabel*>(w.Control(IDC_VERSION_TEXT));
  const auto* bar = w.Window().Bar();
  return QStringLiteral("version=%1 usb=%2 box=%3 esc=%4 bar=%5 text=%6")
      .arg(version->text(), Lamp(w, IDC_USB_LAMP_ON), Lamp(w, IDC_BOX_LAMP_ON),
           Lamp(w, IDC_ESC_LAMP_ON))
      .arg(bar->PaintedPercent())
      .arg(bar->PaintedText());
}

}  // namespace

int main(int argc, char** argv) {
  const QString path = qEnvironmentVariable("STELVANE_OBSERVE");
  return stelvane::qt::RunDesktop(argc, argv, [path](QtWindowSystem& window, const stelvane::CVXDlg&) {
    if (path.isEmpty()) return;
    auto* file = new QFile(path, &window.Window());
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) return;
    auto* poll = new QTimer(&window.Window());
    auto last = std::make_shared<QString>();
    QObject::connect(poll, &QTimer::timeout, [&window, file, last] {
      const QString now = Describe(window);
      if (now == *last) return;
      *last = now;
      file->write((now + '\n').toUtf8());
      file->flush();
    });
    poll->start(20);
  });
}
