// The documented keys as a user presses them: the tool on the xcb platform of a real X server
// with a window manager (tests/e2e/run_on_xvfb.sh), the emulator as COM1, the keys and clicks
// sent through the server by xdotool. Each key is pressed once, with the focus in a box and
// not, and right after Start?/Stop?, and must do what the README says, once; Qt must never
// call a key ambiguous. Offscreen tests cannot see this: there a key event reaches the
// shortcut map by another path, and the text boxes' own X11 keys (Ctrl+E) are not bound.
#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

#include "app/capture_tools.h"
#include "app/main_window.h"
#include "app/shared_state.h"
#include "chart/chart_widget.h"
#include "common/tool_settings.h"
#include "e2e/emulator_process.h"
#include "support/event_wait.h"
#include "windows/current/current_chart.h"
#include "windows/current/current_tuning_window.h"
#include "windows/monitor/monitor_window.h"
#include "windows/position/position_tuner.h"
#include "windows/position/position_window.h"
#include "windows/window_registry.h"

namespace kelvara {
namespace {

// Qt's warnings while a test runs; an ambiguous key is one.
QStringList& Warnings() {
  static QStringList warnings;
  return warnings;
}
void KeepWarnings(QtMsgType type, const QMessageLogContext&, const QString& text) {
  if (type != QtDebugMsg && type != QtInfoMsg) Warnings() << text;
  fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
}

// xdotool, waited for while the tool keeps serving its events.
bool Xdo(const QStringList& args) {
  QProcess p;
  p.start(QStringLiteral("xdotool"), args);
  if (!test::WaitFor([&] { return p.state() == QProcess::NotRunning; }, 20000)) {
    p.kill();
    p.waitForFinished();
    return false;
  }
  if (p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0) return true;
  ADD_FAILURE() << "xdotool " << args.join(' ').toStdString() << ": " << p.readAllStandardError().toStdString();
  return false;
}

// Which top-level windows are shown, and which has the focus, for a failure's message.
std::string WindowsNow() {
  std::string out = "active: ";
  out += QApplication::activeWindow() ? QApplication::activeWindow()->metaObject()->className() : "none";
  out += "; shown:";
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->isVisible()) out += std::string(" ") + w->metaObject()->className() + " \"" + w->windowTitle().toStdString() + "\"";
  }
  return out;
}

// Answers the next modal dialog (a file dialog runs its own event loop, inside the key's
// handler) with a key, once the window manager has given it the focus; keeps its title. The
// key is sent once, and again only if the dialog is still there seconds later.
class DialogAnswer : public QObject {
 public:
  explicit DialogAnswer(const char* key) : key_(QString::fromLatin1(key)) {
    timer_.setInterval(50);
    connect(&timer_, &QTimer::timeout, this, [this] {
      QWidget* modal = QApplication::activeModalWidget();
      QWidget* focus = QApplication::focusWidget();
      if (!modal || QApplication::activeWindow() != modal || !focus || focus->window() != modal) return;
      if (xdo_.state() != QProcess::NotRunning || (sent_.isValid() && sent_.elapsed() < 3000)) return;
      if (title.isEmpty()) title = modal->windowTitle();
      dialogs.insert(modal);
      sent_.start();
      xdo_.start(QStringLiteral("xdotool"), {QStringLiteral("key"), key_});
    });
    connect(&timer_, &QTimer::timeout, this, [this] {
      if (!QApplication::activeModalWidget()) sent_.invalidate();  // the next dialog is answered at once
    });
    timer_.start();
  }
  ~DialogAnswer() override {
    timer_.stop();
    xdo_.waitForFinished(5000);
  }
  QString title;
  QSet<QWidget*> dialogs;

 private:
  QString key_;
  QTimer timer_;
  QProcess xdo_;
  QElapsedTimer sent_;
};

class RealKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    Warnings().clear();
    previousHandler_ = qInstallMessageHandler(KeepWarnings);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir_.path());
    emulator_ = std::make_unique<test::EmulatorProcess>();
    ASSERT_TRUE(emulator_->started()) << emulator_->error().toStdString();
    // The export folder, set through the settings (in the emulator's XDG_CONFIG_HOME) as the
    // file dialogs leave it.
    RememberFolder(FileKind::kCaptures, exportDir_.filePath(QStringLiteral("any.csv")));
    main_ = std::make_unique<MainWindow>(AppEnvironment::Real());
    RegisterWindows(*main_);
    main_->show();
    ASSERT_TRUE(test::WaitFor([&] { return QApplication::activeWindow() == main_.get(); }, 20000))
        << "the window manager never gave the main window the focus";
    ASSERT_NO_FATAL_FAILURE(OpenPort());
  }
  void TearDown() override {
    if (main_) {
      // Whatever a failure left open is answered, so that the window can go.
      DialogAnswer escape("Escape");
      for (QMdiSubWindow* sub : main_->workspace()->subWindowList()) sub->close();
      test::WaitFor([&] { return main_->workspace()->subWindowList().isEmpty(); }, 10000);
      main_.reset();
    }
    emulator_.reset();
    qInstallMessageHandler(previousHandler_);
    for (const QString& w : Warnings()) {
      EXPECT_FALSE(w.contains(QStringLiteral("Ambiguous shortcut overload"))) << w.toStdString();
    }
  }

  // One press of `keys` ("ctrl+shift+e") once a window of the tool has the focus.
  void Press(const char* keys) {
    // The window manager hands the focus back after a dialog closes: wait for it.
    test::WaitFor([] { return QApplication::activePopupWidget() || QApplication::activeWindow(); }, 10000);
    QWidget* target = QApplication::activePopupWidget() ? main_.get() : QApplication::activeWindow();
    ASSERT_NE(target, nullptr) << "no window has the focus for " << keys << "; " << WindowsNow();
    // Into the X server as a keyboard's (XTEST): to the window with the focus. A window named
    // with --window would do the same while it has the focus, but a message box's window can
    // be gone by the time xdotool looks it up.
    ASSERT_TRUE(Xdo({QStringLiteral("key"), QString::fromLatin1(keys)})) << keys;
  }

  void Click(QWidget* w) {
    ASSERT_TRUE(test::WaitFor([&] { return w->isVisible() && w->isEnabled(); }, 20000)) << w->objectName().toStdString();
    const QPoint at = w->mapToGlobal(w->rect().center());
    // --sync waits for the pointer to move: not when it is there already.
    if (QCursor::pos() != at) {
      ASSERT_TRUE(Xdo({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(at.x()),
                       QString::number(at.y())}));
    }
    ASSERT_TRUE(Xdo({QStringLiteral("click"), QStringLiteral("1")}));
  }

  // Clicks into a text box and waits until it holds the focus.
  void FocusBox(QWidget* window, const QString& name) {
    auto* box = window->findChild<QLineEdit*>(name);
    ASSERT_NE(box, nullptr) << name.toStdString();
    ASSERT_NO_FATAL_FAILURE(Click(box));
    ASSERT_TRUE(test::WaitFor([&] { return QApplication::focusWidget() == box; }, 10000)) << name.toStdString();
  }

  void OpenPort() {
    // Option, then Enter on its first command: ComConfig.
    ASSERT_NO_FATAL_FAILURE(Press("alt+o"));
    auto* menu = main_->findChild<QMenu*>(QStringLiteral("operation"));
    ASSERT_TRUE(test::WaitFor([&] { return QApplication::activePopupWidget() == menu && menu->activeAction(); }, 10000));
    ASSERT_NO_FATAL_FAILURE(Press("Return"));
    ASSERT_TRUE(test::WaitFor([&] { return main_->FindChild(WindowKind::PortConfig) != nullptr; }, 10000))
        << "Enter did not run the first command of the menu Alt+O opened";
    QWidget* form = main_->FindChild(WindowKind::PortConfig);
    ASSERT_NO_FATAL_FAILURE(Click(form->findChild<QPushButton*>(QStringLiteral("openPort"))));
    ASSERT_TRUE(test::WaitFor([&] { return main_->context().port.IsOpen(); }, 10000));
  }

  // Tuning, then Enter on its first command: PositionLoop, loaded.
  void OpenPositionWindow(PositionTuningWindow** window) {
    ASSERT_NO_FATAL_FAILURE(Press("alt+t"));
    auto* tuning = main_->findChild<QMenu*>(QStringLiteral("graphic"));
    ASSERT_TRUE(test::WaitFor([&] { return QApplication::activePopupWidget() == tuning && tuning->activeAction(); }, 10000));
    ASSERT_NO_FATAL_FAILURE(Press("Return"));
    ASSERT_TRUE(test::WaitFor([&] { return main_->FindChild(WindowKind::PositionTuning) != nullptr; }, 10000));
    *window = static_cast<PositionTuningWindow*>(main_->FindChild(WindowKind::PositionTuning));
    ASSERT_TRUE(test::WaitFor([&] { return !(*window)->loading(); }, 20000));
  }

  QMdiSubWindow* Sub(WindowKind kind) const {
    QWidget* w = main_->FindChild(kind);
    return w ? qobject_cast<QMdiSubWindow*>(w->parentWidget()) : nullptr;
  }

  // A key that opens a workspace window; Ctrl+F4 then closes it again.
  void OpensAndCtrlF4Closes(const char* keys, WindowKind kind) {
    ASSERT_NO_FATAL_FAILURE(Press(keys));
    ASSERT_TRUE(test::WaitFor([&] { return main_->FindChild(kind) != nullptr; }, 10000)) << keys;
    ASSERT_TRUE(test::WaitFor([&] { return main_->workspace()->activeSubWindow() == Sub(kind); }, 10000));
    ASSERT_NO_FATAL_FAILURE(Press("ctrl+F4"));
    EXPECT_TRUE(test::WaitFor([&] { return main_->FindChild(kind) == nullptr; }, 10000)) << "Ctrl+F4 after " << keys;
  }

  // Each curve key toggles its curve, once.
  void CurveKeysToggle() {
    const struct {
      const char* keys;
      int channel;
    } curves[] = {{"ctrl+shift+1", kIBak}, {"ctrl+shift+2", kVBak}, {"ctrl+shift+3", kPErr}};
    for (const auto& c : curves) {
      const bool before = IsTrue(main_->state().trace.ChannelOn[c.channel]);
      ASSERT_NO_FATAL_FAILURE(Press(c.keys));
      EXPECT_TRUE(test::WaitFor([&] { return IsTrue(main_->state().trace.ChannelOn[c.channel]) != before; }, 10000))
          << c.keys;
      test::Serve(100);  // a second toggle would show now
      EXPECT_NE(IsTrue(main_->state().trace.ChannelOn[c.channel]), before) << c.keys << " toggled twice";
    }
  }

  // A key that opens a file dialog: its title, the dialog answered with `answer`.
  QString DialogOf(const char* keys, const char* answer = "Escape") {
    DialogAnswer a(answer);
    Press(keys);
    test::WaitFor([&] { return !a.title.isEmpty() && QApplication::activeModalWidget() == nullptr; }, 20000);
    EXPECT_LE(a.dialogs.size(), 1) << keys << " opened more than one dialog";
    return a.title;
  }

  // The chart window's keys, each once: the ghost shown or hidden, the capture saved as CSV
  // and the chart as PNG into the export folder.
  void ChartKeysWork(const std::function<bool()>& ghostShown, const char* where) {
    SCOPED_TRACE(where);
    const bool ghost = ghostShown();
    ASSERT_NO_FATAL_FAILURE(Press("ctrl+g"));
    EXPECT_TRUE(test::WaitFor([&] { return ghostShown() != ghost; }, 10000)) << "Ctrl+G";
    test::Serve(100);
    EXPECT_NE(ghostShown(), ghost) << "Ctrl+G toggled twice";

    const auto files = [&](const char* pattern) {
      return QDir(exportDir_.path()).entryList({QString::fromLatin1(pattern)}, QDir::Files).size();
    };
    const qsizetype csv = files("capture-*.csv"), png = files("chart-*.png");
    EXPECT_EQ(DialogOf("ctrl+e", "Return"), QStringLiteral("Save capture as CSV")) << "Ctrl+E";
    EXPECT_TRUE(test::WaitFor([&] { return files("capture-*.csv") > csv; }, 10000)) << "Ctrl+E wrote no CSV";
    // A second capture file within the same second has the same name: wait for the next.
    test::WaitFor([] { return false; }, 1100);
    EXPECT_EQ(DialogOf("ctrl+shift+e", "Return"), QStringLiteral("Save chart as PNG")) << "Ctrl+Shift+E";
    EXPECT_TRUE(test::WaitFor([&] { return files("chart-*.png") > png; }, 10000)) << "Ctrl+Shift+E wrote no PNG";
  }

  // A capture is on screen: the figure strip shows a value (before one, every figure is "—").
  bool FiguresShown(QWidget* window) const {
    for (QLabel* figure : window->findChildren<QLabel*>(QRegularExpression(QStringLiteral("^Figure[0-9]+$")))) {
      if (!figure->text().isEmpty() && !figure->text().trimmed().endsWith(QStringLiteral("—"))) return true;
    }
    return false;
  }

  QTemporaryDir settingsDir_;
  QTemporaryDir exportDir_;
  std::unique_ptr<test::EmulatorProcess> emulator_;
  std::unique_ptr<MainWindow> main_;
  QtMessageHandler previousHandler_ = nullptr;
};

TEST_F(RealKeys, MainWindowKeysWorkWithTheFocusAnywhere) {
  // No child focused, then the focus in a box of the register watch.
  ASSERT_NO_FATAL_FAILURE(CurveKeysToggle());
  ASSERT_NO_FATAL_FAILURE(OpensAndCtrlF4Closes("ctrl+shift+i", WindowKind::AccessGate));
  ASSERT_NO_FATAL_FAILURE(Press("ctrl+shift+t"));
  ASSERT_TRUE(test::WaitFor([&] { return main_->FindChild(WindowKind::RegisterWatch) != nullptr; }, 10000));
  ASSERT_NO_FATAL_FAILURE(FocusBox(main_->FindChild(WindowKind::RegisterWatch), QStringLiteral("Text1(0)")));
  ASSERT_NO_FATAL_FAILURE(CurveKeysToggle());
  ASSERT_NO_FATAL_FAILURE(OpensAndCtrlF4Closes("ctrl+shift+i", WindowKind::AccessGate));

  // Alt and a menu's letter, F10: the menu opens; Esc closes it and leaves the menu bar.
  for (const auto& [keys, menuName] : {std::pair{"alt+o", "operation"}, {"alt+t", "graphic"}, {"alt+a", "about"},
                                       {"F10", "operation"}}) {
    ASSERT_NO_FATAL_FAILURE(FocusBox(main_->FindChild(WindowKind::RegisterWatch), QStringLiteral("Text1(1)")));
    auto* menu = main_->findChild<QMenu*>(QString::fromLatin1(menuName));
    ASSERT_NO_FATAL_FAILURE(Press(keys));
    EXPECT_TRUE(test::WaitFor([&] { return menu->isVisible(); }, 10000)) << keys;
    ASSERT_NO_FATAL_FAILURE(Press("Escape"));
    ASSERT_TRUE(test::WaitFor([&] { return !menu->isVisible(); }, 10000)) << keys;
    ASSERT_NO_FATAL_FAILURE(Press("Escape"));
  }
  // Alt+E runs Err_check at once.
  ASSERT_NO_FATAL_FAILURE(FocusBox(main_->FindChild(WindowKind::RegisterWatch), QStringLiteral("Text1(2)")));
  ASSERT_NO_FATAL_FAILURE(Press("alt+e"));
  ASSERT_TRUE(test::WaitFor([&] { return main_->FindChild(WindowKind::ErrorCheck) != nullptr; }, 10000));
  // Ctrl+F4 closes the active window, from a box of it too.
  ASSERT_NO_FATAL_FAILURE(FocusBox(main_->FindChild(WindowKind::RegisterWatch), QStringLiteral("Text1(0)")));
  ASSERT_NO_FATAL_FAILURE(Press("ctrl+F4"));
  EXPECT_TRUE(test::WaitFor([&] { return main_->FindChild(WindowKind::RegisterWatch) == nullptr; }, 10000));
  EXPECT_NE(main_->FindChild(WindowKind::ErrorCheck), nullptr) << "Ctrl+F4 closed more than the active window";
}

TEST_F(RealKeys, EscAnswersAMessage) {
  ASSERT_NO_FATAL_FAILURE(Press("alt+e"));  // Err_check, a tool window
  ASSERT_TRUE(test::WaitFor([&] { return main_->FindChild(WindowKind::ErrorCheck) != nullptr; }, 10000));
  ASSERT_NO_FATAL_FAILURE(Press("alt+d"));  // another tool window: "shut down the other window"
  QMessageBox* box = nullptr;
  ASSERT_TRUE(test::WaitFor([&] {
    box = qobject_cast<QMessageBox*>(QApplication::activeWindow());
    return box != nullptr;
  }, 10000));
  QPointer<QMessageBox> shown = box;
  ASSERT_NO_FATAL_FAILURE(Press("Escape"));
  EXPECT_TRUE(test::WaitFor([&] { return shown.isNull() || !shown->isVisible(); }, 10000));
}

TEST_F(RealKeys, ParameterCommandKeysOpenTheirDialogs) {
  EXPECT_EQ(DialogOf("ctrl+shift+s"), QStringLiteral("Save parameters"));
  EXPECT_EQ(DialogOf("ctrl+shift+l"), QStringLiteral("Load parameters"));
  EXPECT_EQ(DialogOf("ctrl+shift+d"), QStringLiteral("Compare: the first file"));
  EXPECT_EQ(DialogOf("ctrl+shift+r"), QStringLiteral("Service report"));
}

TEST_F(RealKeys, PositionWindowKeysWorkRightAfterStartAndStop) {
  PositionTuningWindow* window = nullptr;
  ASSERT_NO_FATAL_FAILURE(OpenPositionWindow(&window));
  auto* chart = window->findChild<ChartWidget*>(QStringLiteral("Picture1"));
  auto* start = window->findChild<QPushButton*>(QStringLiteral("Command1(1)"));

  // Start?, a capture, Stop?: the keys go to wherever the focus went.
  ASSERT_NO_FATAL_FAILURE(Click(start));
  ASSERT_TRUE(test::WaitFor([&] { return FiguresShown(window); }, 30000)) << "no capture came";
  ASSERT_NO_FATAL_FAILURE(Click(start));
  ASSERT_TRUE(test::WaitFor([&] { return start->isEnabled() && start->text() == PositionTuningWindow::kStart; }, 20000));
  ASSERT_NO_FATAL_FAILURE(ChartKeysWork([&] { return chart->ghostShown(); }, "after Start?/Stop?"));
  ASSERT_NO_FATAL_FAILURE(CurveKeysToggle());

  // The focus in a number box.
  ASSERT_NO_FATAL_FAILURE(FocusBox(window, QStringLiteral("Text1(0)")));
  ASSERT_NO_FATAL_FAILURE(ChartKeysWork([&] { return chart->ghostShown(); }, "in a box"));
  ASSERT_NO_FATAL_FAILURE(CurveKeysToggle());
  ASSERT_NO_FATAL_FAILURE(OpensAndCtrlF4Closes("ctrl+shift+t", WindowKind::RegisterWatch));

  // Ctrl+F4 closes the window from its box.
  ASSERT_NO_FATAL_FAILURE(FocusBox(window, QStringLiteral("Text1(0)")));
  ASSERT_NO_FATAL_FAILURE(Press("ctrl+F4"));
  EXPECT_TRUE(test::WaitFor([&] { return main_->FindChild(WindowKind::PositionTuning) == nullptr; }, 20000));
}

TEST_F(RealKeys, EscStopsTheTuningAssistantAndIsNoKeyOtherwise) {
  PositionTuningWindow* window = nullptr;
  ASSERT_NO_FATAL_FAILURE(OpenPositionWindow(&window));
  PositionTuner* tuner = window->tuner();
  auto* tune = window->findChild<QPushButton*>(QStringLiteral("TuneStart"));

  // Esc before a run: nothing happens, nothing is ambiguous.
  ASSERT_NO_FATAL_FAILURE(FocusBox(window, QStringLiteral("TuneCycles")));
  ASSERT_NO_FATAL_FAILURE(Press("Escape"));
  test::Serve(200);
  EXPECT_FALSE(tuner->busy());

  // A run with its panel up; Esc with the focus in the window stops it.
  ASSERT_NO_FATAL_FAILURE(Click(tune));
  ASSERT_TRUE(test::WaitFor([&] { return tuner->busy() && tuner->panel()->isVisible(); }, 10000));
  ASSERT_TRUE(test::WaitFor([&] { return QApplication::activeWindow() == main_.get(); }, 10000))
      << "the panel took the focus: " << WindowsNow();
  ASSERT_NO_FATAL_FAILURE(Press("Escape"));
  ASSERT_TRUE(test::WaitFor([&] { return !tuner->busy(); }, 60000)) << "Esc did not stop the run";
  const QString verdict = tuner->panel()->findChild<QLabel*>(QStringLiteral("TuneVerdict"))->text();
  EXPECT_TRUE(verdict.contains(QStringLiteral("stopped"))) << verdict.toStdString();
  EXPECT_TRUE(test::WaitFor([&] { return tune->isEnabled(); }, 10000));
}

TEST_F(RealKeys, CurrentWindowKeysWorkRightAfterStart) {
  // CurrentLoop behind its access code; Esc answers the code's message.
  ASSERT_NO_FATAL_FAILURE(Press("ctrl+shift+i"));
  ASSERT_TRUE(test::WaitFor([&] { return main_->FindChild(WindowKind::AccessGate) != nullptr; }, 10000));
  ASSERT_NO_FATAL_FAILURE(FocusBox(main_->FindChild(WindowKind::AccessGate), QStringLiteral("Text1")));
  ASSERT_TRUE(Xdo({QStringLiteral("type"), QStringLiteral("907318")}));
  ASSERT_NO_FATAL_FAILURE(Press("Return"));
  ASSERT_TRUE(test::WaitFor([&] { return qobject_cast<QMessageBox*>(QApplication::activeWindow()) != nullptr; }, 20000));
  ASSERT_NO_FATAL_FAILURE(Press("Escape"));
  ASSERT_TRUE(test::WaitFor([&] { return main_->FindChild(WindowKind::CurrentTuning) != nullptr; }, 20000));
  auto* window = static_cast<CurrentTuningWindow*>(main_->FindChild(WindowKind::CurrentTuning));
  ASSERT_TRUE(test::WaitFor([&] { return QApplication::activeWindow() == main_.get() && !window->running(); }, 20000));
  auto* chart = window->findChild<CurrentChart*>(QStringLiteral("Picture1"));
  auto* start = window->findChild<QPushButton*>(QStringLiteral("Command1"));

  // A step of 1 A, typed into I-test.
  ASSERT_NO_FATAL_FAILURE(FocusBox(window, QStringLiteral("Text1(2)")));
  ASSERT_NO_FATAL_FAILURE(Press("ctrl+a"));
  ASSERT_TRUE(Xdo({QStringLiteral("type"), QStringLiteral("1")}));
  ASSERT_TRUE(test::WaitFor([&] { return window->findChild<QLineEdit*>(QStringLiteral("Text1(2)"))->text() == "1"; }, 10000));
  ASSERT_TRUE(window->StepSamples().empty());
  ASSERT_NO_FATAL_FAILURE(Click(start));
  ASSERT_TRUE(test::WaitFor([&] { return !window->StepSamples().empty() && !window->running() && start->isEnabled(); }, 30000))
      << "no step response came";
  ASSERT_NO_FATAL_FAILURE(ChartKeysWork([&] { return chart->ghostShown(); }, "after Start"));
  EXPECT_EQ(DialogOf("ctrl+s"), QStringLiteral("Save current loop gains")) << "after Start";

  ASSERT_NO_FATAL_FAILURE(FocusBox(window, QStringLiteral("Text1(0)")));
  ASSERT_NO_FATAL_FAILURE(ChartKeysWork([&] { return chart->ghostShown(); }, "in a box"));
  EXPECT_EQ(DialogOf("ctrl+s"), QStringLiteral("Save current loop gains")) << "in a box";
  ASSERT_NO_FATAL_FAILURE(CurveKeysToggle());

  ASSERT_NO_FATAL_FAILURE(FocusBox(window, QStringLiteral("Text1(1)")));
  ASSERT_NO_FATAL_FAILURE(Press("ctrl+F4"));
  EXPECT_TRUE(test::WaitFor([&] { return main_->FindChild(WindowKind::CurrentTuning) == nullptr; }, 20000));
}

TEST_F(RealKeys, MonitorKeysWork) {
  ASSERT_NO_FATAL_FAILURE(Press("alt+d"));
  ASSERT_TRUE(test::WaitFor([&] { return main_->FindChild(WindowKind::Monitor) != nullptr; }, 10000));
  QWidget* window = main_->FindChild(WindowKind::Monitor);
  ASSERT_TRUE(test::WaitFor([&] { return FiguresShown(window); }, 30000)) << "no capture came";
  auto* chart = window->findChild<ChartWidget*>(QStringLiteral("Picture1"));
  ASSERT_NO_FATAL_FAILURE(ChartKeysWork([&] { return chart->ghostShown(); }, "monitor"));
  ASSERT_NO_FATAL_FAILURE(CurveKeysToggle());
  // A polling monitor stays open (a busy window refuses to close): paused first, with its
  // command, now captioned "pause": Alt+P.
  ASSERT_NO_FATAL_FAILURE(Press("alt+p"));
  auto* monitor = static_cast<MonitorWindow*>(window);
  ASSERT_TRUE(test::WaitFor([&] { return !monitor->PollingEnabled() && IsTrue(main_->state().CommIdle); }, 20000));
  ASSERT_NO_FATAL_FAILURE(Press("ctrl+F4"));
  EXPECT_TRUE(test::WaitFor([&] { return main_->FindChild(WindowKind::Monitor) == nullptr; }, 20000));
}

}  // namespace
}  // namespace kelvara
