/*
 * Carries out a dialog controller's window calls on a skinned Qt window, and sends that window's
 * clicks, timers and device notifications back to the controller. Those events go through
 * Dispatch, which drops them when no controller is attached or the window has been destroyed.
 * RunModal attaches the controller, starts it and runs an event loop that Destroy quits; from then
 * on destroyed_ keeps late events out. Controls are looked up by id, and an id with no widget is
 * ignored.
 */
#include "platform/qt/QtWindowSystem.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QRadioButton>
#include <QScreen>

#include <iostream>

#include "port/Controls.h"
#include "file/SelfPath.h"
#include "log/SessionLog.h"
#include "platform/qt/AboutDialog.h"
#include "platform/qt/SkinWidgets.h"
#include "ui/MainWindow.h"

namespace stelvane::qt {

namespace {

QString FromUtf8(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

}  // namespace

// Reads label and pattern pairs split by "|" up to the first empty label; a last label without a
// pattern is dropped. "Logs|*.log;*.txt|All|*.*||" gives "Logs (*.log *.txt)" and "All (*)".
QStringList FileDialogFilters(std::string_view filter) {
  // Qt takes a filter's patterns from its last parenthesis and, with
  // HideNameFilterDetails, shows the rest: "All Files (*.*) (*)" shows as
  // "All Files (*.*)" and matches names without a dot too.
  const QStringList parts = FromUtf8(filter).split(QLatin1Char('|'));
  QStringList filters;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    if (parts[i].isEmpty()) break;
    QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (QString& p : patterns) {
      p = p.trimmed();
      if (p == QLatin1String("*.*")) p = QStringLiteral("*");
    }
    // Both texts go into one arg call, so a "%2" inside a label is not itself replaced.
    filters << QStringLiteral("%1 (%2)").arg(parts[i], patterns.join(QLatin1Char(' ')));
  }
  return filters;
}

QtWindowSystem::QtWindowSystem(const QString& backgroundPath)
    : window_(std::make_unique<SkinnedWindow>(backgroundPath)) {
  SkinnedWindow& w = *window_;
  w.onClick = [this](int id) { Dispatch([id](IDialogEvents& d) { d.OnCommand(id); }); };
  w.onCancel = [this] { Dispatch([](IDialogEvents& d) { d.OnCancel(); }); };
  w.onBackgroundPress = [this](int x, int y) {
    // MK_LBUTTON, as the window system reports a left press.
    Dispatch([x, y](IDialogEvents& d) { d.OnLButtonDown(0x0001, x, y); });
  };
  w.onAboutItem = [this] { Dispatch([](IDialogEvents& d) { d.OnSysCommand(IDM_ABOUTBOX, 0); }); };

  QObject::connect(&hotPlugTimer_, &QTimer::timeout, [this] {
    // A message box opened by a notification runs its own event loop; the
    // bridge is not asked again until that notification has been handled.
    if (polling_ || hotPlug_ == nullptr) return;
    polling_ = true;
    hotPlug_->Poll();
    polling_ = false;
  });
}

// The sink given to the source captures this object, so it is taken back here. The source must
// therefore still be alive, or have been replaced through SetHotPlugSource before it went.
QtWindowSystem::~QtWindowSystem() {
  hotPlugTimer_.stop();
  if (hotPlug_ != nullptr) hotPlug_->SetNotifySink(nullptr);
}

void QtWindowSystem::SetBarModel(const CProcessCtrlEx* bar) { window_->Bar()->SetModel(bar); }

void QtWindowSystem::ShowView(const CProcessCtrlEx& bar, std::function<std::string()> tooltip) {
  SetBarModel(&bar);
  SetTooltipSource(std::move(tooltip));
}

// The task is queued, not run inside this call: one posted from OnInitDialog waits until an event
// loop runs.
void QtWindowSystem::AfterStart(std::function<void()> task) { QTimer::singleShot(0, std::move(task)); }

void QtWindowSystem::ReportError(std::string_view text) {
  // Written before the box opens, since exec blocks until the user answers.
  std::cerr << ApplicationName() << ": " << text << std::endl;
  QMessageBox box(QMessageBox::Critical, FromUtf8(kNamedCaption), FromUtf8(text), QMessageBox::Ok,
                  destroyed_ ? nullptr : Parent());
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

void QtWindowSystem::SetHotPlugSource(IHotPlugSource* source, unsigned periodMs) {
  // The old source would otherwise go on calling into this window. Passing the same source again
  // just renews its sink and period.
  if (hotPlug_ != nullptr && hotPlug_ != source) hotPlug_->SetNotifySink(nullptr);
  hotPlug_ = source;
  if (source == nullptr) {
    hotPlugTimer_.stop();
    return;
  }
  hotPlugTimer_.setInterval(static_cast<int>(periodMs));
  source->SetNotifySink([this](std::uint32_t event, std::vector<std::uint8_t> record) {
    // Only a registered window hears of devices, as with the system's own
    // notifications.
    if (!registered_ || destroyed_) return;
    Dispatch([event, &record](IDialogEvents& d) { d.OnDeviceChange(event, record); });
  });
  hotPlugTimer_.start();
}

// The controller runs synchronously and may change what the tooltip says, so the tip is refreshed
// afterwards. If the event led to Destroy, RefreshTooltip sees the flag and does nothing.
void QtWindowSystem::Dispatch(const std::function<void(IDialogEvents&)>& event) {
  if (dialog_ == nullptr || destroyed_) return;
  event(*dialog_);
  RefreshTooltip();
}

void QtWindowSystem::RefreshTooltip() {
  if (!tooltipSource_ || destroyed_) return;
  QWidget* version = Control(IDC_VERSION_TEXT);
  const QString tip = QString::fromStdString(tooltipSource_());
  if (version != nullptr && version->toolTip() != tip) version->setToolTip(tip);
}

// The controller sets up its controls before the window is shown. If it calls Destroy while doing
// so, the window never appears.
void QtWindowSystem::Start() {
  Dispatch([](IDialogEvents& d) { d.OnInitDialog(); });
  if (destroyed_) return;
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    // Centred in the area left free by panels: a 600 by 400 frame in 1920 by 1040 at the origin
    // goes to 660, 320.
    QRect frame = window_->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window_->move(frame.topLeft());
  }
  window_->show();
}

int QtWindowSystem::RunModal(IDialogEvents& dialog) {
  Attach(dialog);
  Start();
  // Destroy during Start finds loop_ null and has nothing to quit. Entering the loop after that
  // would wait for a quit that has already been missed.
  if (!destroyed_) {
    QEventLoop loop;
    loop_ = &loop;
    loop.exec();
    loop_ = nullptr;
  }
  return 0;
}

QWidget* QtWindowSystem::Parent() { return window_.get(); }

MbResult QtWindowSystem::MessageBox(std::string_view text, std::string_view caption, MbIcon icon,
                                    MbButtons buttons) {
  const QMessageBox::Icon qIcon = icon == MbIcon::Stop          ? QMessageBox::Critical
                                  : icon == MbIcon::Exclamation ? QMessageBox::Warning
                                                                : QMessageBox::NoIcon;
  const QMessageBox::StandardButtons qButtons =
      buttons == MbButtons::YesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok;
  QMessageBox box(qIcon, FromUtf8(caption), FromUtf8(text), qButtons, Parent());
  box.setTextFormat(Qt::PlainText);
  const int answer = box.exec();
  // With a single button, however the box was closed counts as Ok. With two, whatever is not Yes
  // counts as No.
  if (buttons == MbButtons::Ok) return MbResult::Ok;
  return answer == QMessageBox::Yes ? MbResult::Yes : MbResult::No;
}

// The function is called afresh for each save, so whatever it reads must live as long as the
// window can offer the menu item.
void QtWindowSystem::OfferLog(std::function<std::string()> logText) {
  logText_ = std::move(logText);
  window_->onSaveLogItem = [this] { SaveLog(); };
}

// False means that nothing was saved, whether by cancelling or by an error; only the error shows a
// box.
bool QtWindowSystem::SaveLog() {
  if (!logText_) return false;
  // Taken now: the poll goes on logging while the dialog is open.
  const std::string text = logText_();
  QFileDialog dialog(Parent(), FromUtf8(kSaveLogTitle));
  dialog.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::HideNameFilterDetails);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilters(FileDialogFilters(kSaveLogFilter));
  // A name typed without a suffix gets this one: "session" becomes "session.log".
  dialog.setDefaultSuffix(QStringLiteral("log"));
  dialog.selectFile(FromUtf8(kSaveLogDefaultName));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  // The path is turned into the bytes the file system uses for names.
  const std::string path = QFile::encodeName(dialog.selectedFiles().first()).toStdString();
  // An empty string from SaveLogFile counts as success.
  if (const std::string error = SaveLogFile(path, text); !error.empty()) {
    QMessageBox box(QMessageBox::Warning, FromUtf8(kSaveLogTitle), FromUtf8(error), QMessageBox::Ok, Parent());
    box.exec();
    return false;
  }
  return true;
}

std::optional<std::string> QtWindowSystem::OpenFileDialog(std::string_view defaultExt,
                                                          std::string_view filter) {
  QFileDialog dialog(Parent(), QStringLiteral("Open"));
  // Qt's own dialog everywhere: it shows the names exactly and a test can
  // answer it like a user.
  dialog.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::HideNameFilterDetails);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setNameFilters(FileDialogFilters(filter));
  dialog.setDefaultSuffix(FromUtf8(defaultExt));
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty()) return std::nullopt;
  return chosen.first().toStdString();
}

void QtWindowSystem::ShowControl(int id, bool show) {
  if (QWidget* w = Control(id)) w->setVisible(show);
}

void QtWindowSystem::EnableControl(int id, bool enable) {
  if (QWidget* w = Control(id)) w->setEnabled(enable);
}

void QtWindowSystem::MoveControl(int id, int x, int y, int width, int height) {
  if (QWidget* w = Control(id)) w->setGeometry(x, y, width, height);
}

void QtWindowSystem::SetControlText(int id, std::string_view text) {
  // Only the static texts show theirs; the bar draws its model's text and the
  // picture buttons draw none.
  if (auto* label = qobject_cast<QLabel*>(Control(id))) {
    // Keeps Qt from guessing that a text containing tags is rich text.
    label->setTextFormat(Qt::PlainText);
    label->setText(FromUtf8(text));
  }
}

bool QtWindowSystem::IsChecked(int id) {
  auto* b = qobject_cast<QAbstractButton*>(Control(id));
  return b != nullptr && b->isChecked();
}

void QtWindowSystem::SetCheck(int id, bool checked) {
  auto* b = qobject_cast<QAbstractButton*>(Control(id));
  if (b == nullptr) return;
  // Qt refuses to uncheck the checked button of an exclusive group; the
  // controller unchecks one radio button when the other is chosen.
  const bool exclusive = b->autoExclusive();
  if (!checked && exclusive) b->setAutoExclusive(false);
  b->setChecked(checked);
  // Restored at once, so that the next choice in the group again unchecks the others.
  if (!checked && exclusive) b->setAutoExclusive(true);
}

// One timer per id, connected once when first made. A second call restarts it: id 1 at 100 ms and
// then at 500 ms leaves a single timer firing every 500 ms.
void QtWindowSystem::SetTimer(std::uint32_t timerId, std::uint32_t periodMs) {
  auto& timer = timers_[timerId];
  if (!timer) {
    timer = std::make_unique<QTimer>();
    QObject::connect(timer.get(), &QTimer::timeout, [this, timerId] {
      Dispatch([timerId](IDialogEvents& d) { d.OnTimer(timerId); });
    });
  }
  timer->start(static_cast<int>(periodMs));
}

// The timer is stopped but not erased: the controller may call this from OnTimer, while that same
// timer is still emitting its signal. SetTimer can start it again later.
void QtWindowSystem::KillTimer(std::uint32_t timerId) {
  const auto it = timers_.find(timerId);
  if (it != timers_.end()) it->second->stop();
}

// Only marks the control for repainting; UpdateWindowNow paints without waiting for the event
// loop.
void QtWindowSystem::InvalidateControl(int id) {
  if (QWidget* w = Control(id)) w->update();
}

void QtWindowSystem::UpdateWindowNow() {
  // Paints what is invalid now, not at the next turn of the event loop.
  QCoreApplication::sendPostedEvents(window_.get(), QEvent::UpdateRequest);
}

// Handlers run inside this call, so the controller can be re-entered, and the window may already
// be destroyed when it returns.
void QtWindowSystem::PumpOneMessage() {
  // Everything pending, once, without waiting for more: Qt offers no way to
  // take a single message.
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void QtWindowSystem::Minimize() { window_->showMinimized(); }

void QtWindowSystem::Destroy() {
  if (destroyed_) return;
  // Set before anything is closed, so that events raised by the closing no longer reach the
  // controller and a nested call returns at once. The object itself stays, for RunModal to return
  // through.
  destroyed_ = true;
  for (auto& [id, timer] : timers_) timer->stop();
  hotPlugTimer_.stop();
  window_->CloseForGood();
  if (loop_ != nullptr) loop_->quit();
}

void QtWindowSystem::StartWindowDrag(int, int) { window_->StartDrag(); }

void QtWindowSystem::ShowAbout() {
  CAboutDlg about(Parent());
  about.exec();
}

std::string QtWindowSystem::ExecutablePath() { return SelfExecutablePath(); }

std::string QtWindowSystem::ApplicationName() {
  // Only the last suffix is dropped: "app.v2.exe" gives "app.v2".
  return QFileInfo(QString::fromStdString(SelfExecutablePath())).completeBaseName().toStdString();
}

// The filter is not looked at. Registering opens the gate that the hot-plug sink checks;
// notifications that came earlier were dropped, not kept for later. The handle is the same for
// each call.
NotifyHandle QtWindowSystem::RegisterDeviceNotification(const NotifyFilter&) {
  registered_ = true;
  return 1;
}

}  // namespace stelvane::qt
