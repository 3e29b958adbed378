// The Qt host of the window-system port: message boxes and the file dialog
// as the user sees them, the event pump, the timer, and device notifications
// reaching the controller on the GUI thread.
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <deque>

#include "port/HotPlug.h"
#include "tests/qt/DesktopFixture.h"

namespace stelvane::testing {
namespace {

// Runs the Qt window system's message boxes, file dialog, event pump, timer and device
// notifications, then the controller inside the real window. MessageBox and OpenFileDialog return
// only once the user has answered, so a test first arms WhenShown with that answer and then makes
// the call; what the answer saw comes back through captured locals and is compared afterwards. The
// device and timer tests attach a recording dialog to the host and compare its log. The tests on
// DesktopFixture click the window's own controls and follow the controller's state through dlg_.
struct BoxCase {
  const char* text;
  const char* caption;
  MbIcon icon;
  MbButtons buttons;
  QMessageBox::StandardButton click;
  QMessageBox::Icon qIcon;
  MbResult result;
};

TEST(QtHost, MessageBoxesShowTextCaptionIconAndButtons) {
  qt::QtWindowSystem host;
  const BoxCase cases[] = {
      {"error handle", "stelvane-link", MbIcon::None, MbButtons::Ok, QMessageBox::Ok,
       QMessageBox::NoIcon, MbResult::Ok},
      {"USB Connection Error!", "Tarvo", MbIcon::Stop, MbButtons::Ok, QMessageBox::Ok,
       QMessageBox::Critical, MbResult::Ok},
      {"Failed to Load Image Properly\nPlease Check Settings and Try Again", "Tarvo",
       MbIcon::Exclamation, MbButtons::Ok, QMessageBox::Ok, QMessageBox::Warning, MbResult::Ok},
      {"Load an older image?", "Tarvo", MbIcon::Exclamation, MbButtons::YesNo, QMessageBox::Yes,
       QMessageBox::Warning, MbResult::Yes},
      {"Load an older image?", "Tarvo", MbIcon::Exclamation, MbButtons::YesNo, QMessageBox::No,
       QMessageBox::Warning, MbResult::No},
  };
  // The captured values are declared inside the loop, so a case cannot pass on what an earlier box
  // left in them.
  for (const BoxCase& c : cases) {
    QString error, text, caption;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    WhenShown<QMessageBox>(
        [&](QMessageBox* box) {
          text = box->text();
          caption = box->windowTitle();
          icon = box->icon();
          buttons = box->standardButtons();
          // The button itself is clicked, so the mapping from Qt's button to MbResult is under
          // test. c.click must be one of the buttons the case asks for, since button() returns
          // null for one the box does not have.
          box->button(c.click)->click();
        },
        &error);
    const MbResult result = host.MessageBox(c.text, c.caption, c.icon, c.buttons);
    // Checked before the captured values: without an answer they would still hold their initial
    // state, and the comparisons below would only confuse.
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_EQ(text, QString::fromUtf8(c.text));
    EXPECT_EQ(caption, QString::fromUtf8(c.caption));
    EXPECT_EQ(icon, c.qIcon) << c.text;
    // Every value other than Ok is expected to show Yes and No, so a case with another MbButtons
    // value needs its own branch here.
    EXPECT_EQ(buttons, c.buttons == MbButtons::Ok ? QMessageBox::Ok : QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(result, c.result) << c.text;
  }
}

// The input is a run of "name|patterns|" pairs. A name is kept whole, with the parentheses it
// already has, and the patterns follow in a last pair of parentheses, which is the one Qt reads:
// "*.hex;*.ihx" becomes "(*.hex *.ihx)". "*.*" becomes "*" because Qt's wildcard takes the dot
// literally and would hide a name such as README.
TEST(QtHost, FiltersKeepTheirNamesAndAllFilesMatchesNamesWithoutADot) {
  EXPECT_EQ(qt::FileDialogFilters("Update Files (*.vx)|*.vx|All Files (*.*)|*.*|"),
            QStringList({"Update Files (*.vx) (*.vx)", "All Files (*.*) (*)"}));
  EXPECT_EQ(qt::FileDialogFilters("Hex Files (*.hex)|*.hex;*.ihx|"),
            QStringList({"Hex Files (*.hex) (*.hex *.ihx)"}));
}

// Gives each test a temporary folder with three empty files, chosen to tell the filters apart:
// *.vx matches one of them and * matches all three, README included although it has no dot.
class FileDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    for (const char* name : {"C4610100.vx", "README", "notes.txt"}) {
      QFile f(dir_.filePath(QString::fromUtf8(name)));
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // The dialog opens in the current folder, as the system's own does.
    previous_ = QDir::currentPath();
    // The current folder belongs to the whole process, so the old one is noted first and TearDown
    // puts it back.
    QDir::setCurrent(dir_.path());
  }
  // Runs before dir_ is destroyed, so the process has left the temporary folder by the time
  // QTemporaryDir removes it.
  void TearDown() override { QDir::setCurrent(previous_); }

  // The names the dialog lists in its folder, once it has read them.
  static QStringList Listed(QFileDialog* fd, int expected) {
    // Reads the dialog's own file system model, which fills in the background. The wait ends at
    // the expected number of rows or after 3 s, and its result is ignored because the caller's
    // comparison then shows which names were there. The names are sorted so that the model's order
    // does not matter.
    auto* model = fd->findChild<QFileSystemModel*>();
    // An empty list fails the caller's comparison, where going on with a null model would crash
    // the test.
    if (model == nullptr) return {};
    const QModelIndex root = model->index(fd->directory().absolutePath());
    (void)QTest::qWaitFor([&] { return model->rowCount(root) == expected; }, 3000);
    QStringList names;
    for (int i = 0; i < model->rowCount(root); ++i) names << model->index(i, 0, root).data().toString();
    names.sort();
    return names;
  }

  QTemporaryDir dir_;
  QString previous_;
  qt::QtWindowSystem host_;
};

// The answer works through the dialog in order: it reads the filter texts, lists the folder under
// the first filter (one file), switches to the second (three files), and types a name last.
TEST_F(FileDialog, ShowsTheFiltersAndAddsTheDefaultExtension) {
  QString error, title;
  QStringList shown, updateFiles, allFiles;
  WhenShown<QFileDialog>(
      [&](QFileDialog* fd) {
        title = fd->windowTitle();
        if (auto* combo = fd->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"))) {
          for (int i = 0; i < combo->count(); ++i) shown << combo->itemText(i);
        }
        updateFiles = Listed(fd, 1);
        // Selected by the full filter string, including the final "(*)" that the texts in the
        // combo box leave out.
        fd->selectNameFilter(QStringLiteral("All Files (*.*) (*)"));
        allFiles = Listed(fd, 3);
        // The user types the name without its extension and presses Enter.
        if (auto* name = fd->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
          name->setText(QStringLiteral("C4610100"));
          // Return accepts the dialog and so ends the blocking call, which is why everything that
          // looks at the dialog comes before it.
          QTest::keyClick(name, Qt::Key_Return);
        }
      },
      &error);
  const auto chosen = host_.OpenFileDialog("vx", "Update Files (*.vx)|*.vx|All Files (*.*)|*.*|");
  ASSERT_TRUE(error.isEmpty()) << error.toStdString();
  EXPECT_EQ(title, QStringLiteral("Open"));
  EXPECT_EQ(shown, QStringList({"Update Files (*.vx)", "All Files (*.*)"}));
  EXPECT_EQ(updateFiles, QStringList({"C4610100.vx"}));
  EXPECT_EQ(allFiles, QStringList({"C4610100.vx", "README", "notes.txt"}));
  ASSERT_TRUE(chosen.has_value());
  // "C4610100" was typed while the filter for all files was active, so the ".vx" comes from the
  // default extension and not from the filter.
  EXPECT_EQ(QString::fromStdString(*chosen), dir_.filePath(QStringLiteral("C4610100.vx")));
}

// A dialog that WhenShown had to close after its time limit would give no file name either; the
// empty error tells a real cancel from that.
TEST_F(FileDialog, CancelChoosesNothing) {
  QString error;
  WhenShown<QFileDialog>([](QFileDialog* fd) { fd->reject(); }, &error);
  EXPECT_FALSE(host_.OpenFileDialog("hex", "Hex Files (*.hex)|*.hex|All Files (*.*)|*.*|").has_value());
  EXPECT_TRUE(error.isEmpty()) << error.toStdString();
}

// Two one-shot timers separate what is due from what is not. The 0 ms timer must have fired by the
// end of the first pump, and the 300 ms timer must fire in neither, so both calls together have to
// stay below 100 ms.
TEST(QtHost, PumpHandlesWhatIsPendingWithoutWaiting) {
  qt::QtWindowSystem host;
  int posted = 0, later = 0;
  QTimer::singleShot(0, [&] { ++posted; });
  QTimer::singleShot(300, [&] { ++later; });
  QElapsedTimer clock;
  clock.start();
  host.PumpOneMessage();
  EXPECT_EQ(posted, 1);
  host.PumpOneMessage();  // nothing pending: returns at once
  EXPECT_LT(clock.elapsed(), 100);
  EXPECT_EQ(later, 0);
  // Runs the event loop past the 300 ms mark: the later timer was left waiting by the pump, not
  // lost.
  QTest::qWait(350);
  EXPECT_EQ(later, 1);
}

// A dialog that only records what reaches it.
struct RecordingDialog : IDialogEvents {
  std::vector<std::string> log;
  // Optional hook that runs between a record's "device" line and its "done". If a second record
  // were delivered while the hook runs, its lines would land between those two.
  std::function<void()> duringDeviceChange;
  bool OnInitDialog() override { return true; }
  void OnTimer(std::uint32_t id) override { log.push_back("timer " + std::to_string(id)); }
  // Logs the event number, the record's size and whether the call came on the application's
  // thread, so a 32-byte arrival reads "device 32768 32 gui".
  bool OnDeviceChange(std::uint32_t event, std::span<const std::uint8_t> record) override {
    const bool gui = QThread::currentThread() == QCoreApplication::instance()->thread();
    log.push_back("device " + std::to_string(event) + " " + std::to_string(record.size()) +
                  (gui ? " gui" : " other thread"));
    if (duringDeviceChange) duringDeviceChange();
    log.push_back("done");
    return true;
  }
  void OnCommand(int) override {}
  void OnCancel() override {}
  void OnLButtonDown(std::uint32_t, int, int) override {}
  void OnSysCommand(std::uint32_t, std::intptr_t) override {}
};

// A hot-plug source whose records come from another thread, as a USB
// library's would.
struct ThreadedHotPlug : IHotPlugSource {
  NotifySink sink;
  // Guards queued, which the queueing thread and the polling thread both touch. The sink is not
  // covered by it.
  std::mutex lock;
  std::deque<std::pair<std::uint32_t, std::vector<std::uint8_t>>> queued;
  void SetNotifySink(NotifySink s) override { sink = std::move(s); }
  // Hands over queued records in order until none is left. Each one is taken out under the lock,
  // but the sink is called after the lock is released: a handler that queues another record would
  // otherwise deadlock, because QueueFromAnotherThread waits for a thread that needs the same
  // lock. Without a sink a record is dropped.
  void Poll() override {
    while (true) {
      std::pair<std::uint32_t, std::vector<std::uint8_t>> next;
      {
        std::lock_guard<std::mutex> hold(lock);
        if (queued.empty()) return;
        next = std::move(queued.front());
        queued.pop_front();
      }
      if (sink) sink(next.first, std::move(next.second));
    }
  }
  // The thread is joined at once, so the record is in the queue when this returns and the tests
  // need no further synchronisation. The sink is not called here but on whatever thread calls
  // Poll(). The bytes are all zero; only their number is compared.
  void QueueFromAnotherThread(std::uint32_t event, std::size_t size) {
    std::thread([this, event, size] {
      std::lock_guard<std::mutex> hold(lock);
      queued.emplace_back(event, std::vector<std::uint8_t>(size, 0));
    }).join();
  }
};

TEST(QtHost, DeviceRecordsReachARegisteredDialogOnTheGuiThreadOneAtATime) {
  qt::QtWindowSystem host;
  RecordingDialog dialog;
  ThreadedHotPlug source;
  host.Attach(dialog);
  host.SetHotPlugSource(&source, kHotPlugPollMs);

  source.QueueFromAnotherThread(kDeviceArrival, 32);
  QTest::qWait(100);
  EXPECT_TRUE(dialog.log.empty()) << "delivered before the window registered";

  // The arrival queued above must not turn up late: the expected log holds one arrival, although
  // two are queued in all.
  host.RegisterDeviceNotification(NotifyFilter{});
  // The first handler runs an event loop of its own (as a message box does);
  // the second record waits until it has returned.
  dialog.duringDeviceChange = [&] {
    dialog.duringDeviceChange = nullptr;
    source.QueueFromAnotherThread(kDeviceRemoveComplete, 40);
    QTest::qWait(100);
  };
  source.QueueFromAnotherThread(kDeviceArrival, 32);
  (void)QTest::qWaitFor([&] { return dialog.log.size() >= 4; }, 2000);
  // Had the second record been delivered during the first handler's 100 ms wait, "device 32772 40
  // gui" would stand before the first "done".
  EXPECT_EQ(dialog.log, (std::vector<std::string>{"device 32768 32 gui", "done",
                                                  "device 32772 40 gui", "done"}));
  // source is declared after host and therefore destroyed before it, so the host is told to let go
  // of it first.
  host.SetHotPlugSource(nullptr, 0);
}

TEST(QtHost, TimerTicksCarryTheirIdentifierUntilKilled) {
  qt::QtWindowSystem host;
  RecordingDialog dialog;
  host.Attach(dialog);
  host.SetTimer(1, 20);
  (void)QTest::qWaitFor([&] { return dialog.log.size() >= 2; }, 1000);
  host.KillTimer(1);
  // Counted after the kill. The 80 ms wait below is four intervals of the 20 ms timer, so one that
  // was still running would add ticks.
  const std::size_t ticks = dialog.log.size();
  EXPECT_GE(ticks, 2u);
  EXPECT_EQ(dialog.log.front(), "timer 1");
  QTest::qWait(80);
  EXPECT_EQ(dialog.log.size(), ticks);
}

// ---- the controller in the window, on the simulator ----

class Unplugged : public DesktopFixture {
 protected:
  // The box goes away right after the first write it receives.
  Unplugged() : DesktopFixture("esc,fault=unplug@1") {}
};

TEST_F(Unplugged, RemovalReachesTheControllerAndTurnsTheLampsGrey) {
  Start();
  // Makes sure that the disconnection awaited below is a change and not the state the window
  // started in.
  ASSERT_TRUE(dlg_->UsbConnected());
  // Choosing a mode sends the finish byte: the box's first write.
  QTest::mouseClick(Control(IDC_ESC), Qt::LeftButton, {}, QPoint(8, 10));
  EXPECT_TRUE(QTest::qWaitFor([&] { return !dlg_->UsbConnected(); }, 2000));
  Settle();
  EXPECT_TRUE(Control(IDC_USB_LAMP_OFF)->isVisible());
  EXPECT_FALSE(Control(IDC_USB_LAMP_ON)->isVisible());
}

// However the user closes the window while an ESC is written, the update
// goes on to its ending and the bar says that the window waits for it.
enum class CloseWay { Button, Escape, WindowManager };

class CloseDuringUpdate : public DesktopFixture, public ::testing::WithParamInterface<CloseWay> {
 protected:
  // Each way uses the input a user or window manager would give instead of calling the controller,
  // so the path from that input to the controller is tested as well.
  void Close(CloseWay way) {
    switch (way) {
      case CloseWay::Button:
        QTest::mouseClick(Control(IDC_CLOSE), Qt::LeftButton, {}, QPoint(20, 11));
        break;
      case CloseWay::Escape: QTest::keyClick(&Window(), Qt::Key_Escape); break;
      case CloseWay::WindowManager: Window().close(); break;
    }
  }
};

// The file dialog's answer and the watch timer are both set up before SELECT is clicked, because
// the whole update, from choosing the file to its ending, runs inside that one click.
TEST_P(CloseDuringUpdate, WaitsForTheEndingAndSaysSoInTheBar) {
  Start();
  QTest::mouseClick(Control(IDC_ESC), Qt::LeftButton, {}, QPoint(8, 10));
  dlg_->OnTimer(kPollTimerId);  // the first poll, without waiting a second for it
  ASSERT_EQ(dlg_->Target(), TARGET_ESC);

  const QString sample = QStringLiteral(STELVANE_SAMPLES_DIR "/C4610100.vx");
  QString error;
  WhenShown<QFileDialog>(
      [&](QFileDialog* fd) {
        // Typed, as a user would: a selectFile() in another folder races
        // with the dialog's own listing of it.
        if (auto* name = fd->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
          name->setText(sample);
          QTest::keyClick(name, Qt::Key_Return);
        }
      },
      &error);
  // Runs in the update's own message pump: closes once the transfer is
  // under way, then notes what the bar shows after the next repaint.
  bool closed = false, aliveWhenShown = false;
  QString painted;
  QTimer watch;
  // An interval of 0 fires on every turn of the event loop, so the lambda gets its chance whenever
  // the running update pumps messages.
  watch.setInterval(0);
  QObject::connect(&watch, &QTimer::timeout, [&] {
    // Nothing to do before the transfer shows progress, after the update has ended, or once the
    // text has been caught.
    if (!dlg_->Updating() || dlg_->Progress().Percent() == 0 || !painted.isEmpty()) return;
    if (!closed) {
      // Set before Close(), so that an event loop turning inside it could not close the window a
      // second time.
      closed = true;
      Close(GetParam());
      return;
    }
    const QString text = Window().Bar()->PaintedText();
    // The bar may still show the text painted before the close, so the watch keeps looking until a
    // repaint brings the new one.
    if (!text.contains(QStringLiteral("closing"))) return;
    painted = text;
    aliveWhenShown = Window().isVisible() && !window_->Destroyed();
  });
  watch.start();
  // Returns only when the update is over, so the checks can follow without waiting.
  QTest::mouseClick(Control(IDC_SELECT), Qt::LeftButton, {}, QPoint(30, 12));
  watch.stop();

  ASSERT_TRUE(error.isEmpty()) << error.toStdString();
  EXPECT_TRUE(closed);
  EXPECT_TRUE(painted.endsWith(QStringLiteral("% - closing when the update has ended")))
      << painted.toStdString();
  EXPECT_TRUE(aliveWhenShown);
  EXPECT_EQ(dlg_->LastOutcome(), UpdateOutcome::Succeeded);
  // Together with aliveWhenShown this fixes the order: the window was still there while the bar
  // announced the closing, and is gone once the update has ended.
  EXPECT_TRUE(window_->Destroyed());
}

INSTANTIATE_TEST_SUITE_P(Ways, CloseDuringUpdate,
                         ::testing::Values(CloseWay::Button, CloseWay::Escape, CloseWay::WindowManager),
                         [](const auto& p) {
                           // Names each instance after its way of closing, as in
                           // ".../CloseButton". GoogleTest accepts only letters, digits and
                           // underscores here.
                           return std::string(p.param == CloseWay::Button   ? "CloseButton"
                                              : p.param == CloseWay::Escape ? "Escape"
                                                                            : "WindowManager");
                         });

using Polling = DesktopFixture;

// Polling is switched on at the start, so the target changes through the running timer and the
// test only waits for it, where the closing test calls OnTimer itself. Once the bootloader is
// identified, its line goes above the box line that was there from the start.
TEST_F(Polling, IdentifiedBootloaderShowsInTheVersionTextsTooltip) {
  Start(/*polling=*/true);
  QWidget* version = Control(IDC_VERSION_TEXT);
  // Which box the window talks to, from the start.
  EXPECT_EQ(version->toolTip(), QStringLiteral("Box: 1-1.1, serial SIM1001"));
  QTest::mouseClick(Control(IDC_PROGRAM_BOX), Qt::LeftButton, {}, QPoint(8, 10));
  ASSERT_TRUE(QTest::qWaitFor([&] { return dlg_->Target() == TARGET_BOX_BOOTLOADER; }, 5000));
  Settle();
  EXPECT_EQ(version->toolTip(), QStringLiteral("Box bootloader: V1.2\nBox: 1-1.1, serial SIM1001"));
  EXPECT_TRUE(Control(IDC_BOX_LAMP_ON)->isVisible());
}

}  // namespace
}  // namespace stelvane::testing
