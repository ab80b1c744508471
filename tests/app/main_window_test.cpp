/*
 * Tests the main window through its menu actions on a fake host that supplies `main`, `port` and
 * `recorder`. The tests cover its layout and captions, its start-up shared state, the rule that
 * drive commands need an open port, the one-tool-window-at-a-time rule, the capture hand-off and
 * how exit behaves. The fixture registers factories for the two tool kinds, so triggering "P_test"
 * or "ErrCheck" opens a DummyToolWindow in the workspace, and that window claims its slot through
 * a ToolScope. Results are read back from the shared state flags, the workspace's sub-window list,
 * the recorded messages and the fake port.
 */
#include "app/main_window.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "app/tool_scope.h"
#include "support/fake_main_window.h"

namespace kelvara {
namespace {

// A stand-in tool window that loads as the real ones do: it marks its slot open and clears
// the flags when it closes, unless told to refuse.
class DummyToolWindow : public QWidget, public ClosesAfterExchange {
 public:
  // Holding the slot at construction is what makes triggering a tool command set ToolWindowOpen
  // and the slot's WinOpen entry, which the tests read back. NoReaction is the link-lost reaction
  // and does nothing.
  DummyToolWindow(AppContext& ctx, ToolSlot slot) : scope(this, ctx, slot, NoReaction) {
    scope.HoldSlot();
    setFixedSize(200, 100);
  }
  // `refuse` makes closeEvent ignore the close, like a window busy with the drive. `closing` is
  // what ClosingAfterExchange reports. The exit tests set both to mimic a window that finishes an
  // exchange and then closes itself.
  bool refuse = false;
  bool closing = false;
  bool ClosingAfterExchange() const override { return closing; }

 protected:
  // A refused close keeps the slot held. An accepted one releases it first, so the tool flags are
  // already cleared when the sub-window goes.
  void closeEvent(QCloseEvent* e) override {
    if (refuse) {
      e->ignore();
      return;
    }
    scope.Release();
    e->accept();
  }

 private:
  static QCoro::Task<> NoReaction(QString) { co_return; }
  ToolScope scope;
};

class MainWindowTest : public ::testing::Test, protected test::FakeMainWindow {
 protected:
  MainWindowTest() {
    for (auto [kind, slot] : {std::pair{WindowKind::PositionTuning, kSlotPositionTuning},
                              std::pair{WindowKind::ErrorCheck, kSlotErrorCheck}}) {
      // The init-capture copies `slot` because a structured binding cannot be captured directly in
      // C++17. Each factory then builds its window for its own slot.
      main->SetWindowFactory(kind, [slot = slot](AppContext& ctx) -> QWidget* {
        return new DummyToolWindow(ctx, slot);
      });
    }
    main->show();
  }

  // Looks the action up by object name, not caption, and fires it synchronously. A failed ASSERT
  // here returns only from this helper, so the calling test carries on.
  void Trigger(const char* item) {
    QAction* a = main->action(QString::fromLatin1(item));
    ASSERT_NE(a, nullptr) << item;
    a->trigger();
  }
  int OpenChildren() const { return main->workspace()->subWindowList().size(); }
  SharedState& state() { return main->state(); }

};

// Checks the nine status bar labels Panel1 to Panel9 by object name. A null entry in `texts` skips
// the text check for panels whose content varies. Panel2 is checked for its 23×23 pixmap, and
// Panel9 only for being non-empty.
TEST_F(MainWindowTest, LooksAsDescribed) {
  EXPECT_EQ(main->windowTitle(), "Kelvara v1.0.1.425");
  EXPECT_EQ(main->size(), QSize(915, 669));
  QStatusBar* bar = main->statusBar();
  EXPECT_EQ(bar->objectName(), "StatusBar1");
  const char* texts[] = {"    Status:", nullptr, "", "", "Talvenor Technology Co.,Ltd.",
                         "Date:", nullptr, "Time:", nullptr};
  for (int i = 0; i < 9; ++i) {
    auto* panel = bar->findChild<QLabel*>(QStringLiteral("Panel%1").arg(i + 1));
    ASSERT_NE(panel, nullptr) << i;
    if (texts[i]) {
      EXPECT_EQ(panel->text(), QString::fromUtf8(texts[i])) << i;
    }
  }
  EXPECT_EQ(bar->findChild<QLabel*>("Panel2")->pixmap().size(), QSize(23, 23));
  EXPECT_FALSE(bar->findChild<QLabel*>("Panel9")->text().isEmpty());
}

// Checks the top-level captions in order, then each item by object name with its caption and
// visibility. I_test, FigureSelect and LookOut exist but are hidden, and a later test reaches them
// by shortcut.
TEST_F(MainWindowTest, MenuBarHoldsEveryItemWithTheHiddenOnesInvisible) {
  QStringList top;
  for (QAction* a : main->menuBar()->actions()) top << a->text();
  EXPECT_EQ(top, (QStringList{"Option", "Tuning", "Digital_monitor", QString::fromUtf8("波形设定"),
                              "Err_check", "About", "trace"}));
  struct Item {
    const char* name;
    const char* caption;
    bool visible;
  };
  const Item items[] = {
      {"comConfiguration", "ComConfig", true}, {"SaveToEEprogram", "SaveToDrive", true},
      {"exit", "exit", true},                  {"I_test", "CurrentLoop", false},
      {"P_test", "PositionLoop", true},        {"ShowFigure", "Digital_monitor", true},
      {"FigureSelect", "波形设定", false},     {"I_curve", "电流波形", true},
      {"V_curve", "速度波形", true},           {"P_curve", "位置波形", true},
      {"ErrCheck", "Err_check", true},         {"productInfo", "Product Information", true},
      {"contactUs", "Contact us", true},       {"LookOut", "trace", false},
  };
  for (const auto& item : items) {
    QAction* a = main->action(QString::fromLatin1(item.name));
    ASSERT_NE(a, nullptr) << item.name;
    EXPECT_EQ(a->text(), QString::fromUtf8(item.caption)) << item.name;
    EXPECT_EQ(a->isVisible(), item.visible) << item.name;
  }
}

// Start-up state: both flags are false, WinOpen slots 1 to 5 are all kFalse, the trace settings
// are at their defaults, and the port is closed.
TEST_F(MainWindowTest, StartupValues) {
  EXPECT_FALSE(IsTrue(state().CommIdle));
  EXPECT_FALSE(IsTrue(state().ToolWindowOpen));
  for (int i = 1; i <= 5; ++i) EXPECT_EQ(state().WinOpen[i], kFalse);
  const auto& t = state().trace;
  EXPECT_EQ(t.ChannelOn, (std::array<VbBool, 9>{0, -1, 0, 0, -1, 0, -1, 0, 0}));
  EXPECT_EQ(t.EncoderLines, 4000);
  EXPECT_EQ(t.TraceTime, 10);
  EXPECT_EQ(t.PosWrap, 20000);
  EXPECT_EQ(t.PosWrapSpeed, 7);
  EXPECT_FALSE(port->IsOpen());
}

// With the port closed, each drive command shows the COM-first message exactly once. It opens no
// child, leaves ToolWindowOpen false and puts no request on the port. qWait(0) lets queued work
// run before the recorder is read.
TEST_F(MainWindowTest, CommandsThatNeedTheDriveRefuseWhileThePortIsClosed) {
  for (const char* item : {"P_test", "ShowFigure", "ErrCheck", "I_test", "SaveToEEprogram"}) {
    recorder->shown.clear();
    Trigger(item);
    QTest::qWait(0);
    ASSERT_EQ(recorder->shown.size(), 1u) << item;
    EXPECT_EQ(recorder->shown[0].text, "Please configure COM first!") << item;
    EXPECT_EQ(recorder->shown[0].title, QString::fromUtf8("Com Error！")) << item;
  }
  EXPECT_EQ(OpenChildren(), 0);
  EXPECT_FALSE(IsTrue(state().ToolWindowOpen));
  EXPECT_TRUE(port->requests.empty());
}

TEST_F(MainWindowTest, OneToolWindowAtATime) {
  port->SetOpen(true);
  Trigger("P_test");
  EXPECT_TRUE(IsTrue(state().ToolWindowOpen));
  EXPECT_EQ(OpenChildren(), 1);

  // Re-triggering the open kind finds the existing child rather than refusing.
  Trigger("P_test");  // the same window: nothing
  EXPECT_EQ(OpenChildren(), 1);
  EXPECT_TRUE(recorder->shown.empty());

  for (const char* other : {"ErrCheck", "ShowFigure"}) {
    recorder->shown.clear();
    Trigger(other);
    ASSERT_EQ(recorder->shown.size(), 1u) << other;
    EXPECT_EQ(recorder->shown[0].text, "Please shut down the other window first!");
    EXPECT_EQ(recorder->shown[0].title, "Prompt!");
  }
  EXPECT_EQ(OpenChildren(), 1);

  // Closing it frees the rule for the error check window.
  main->workspace()->subWindowList().first()->close();
  // qWait(0) lets the queued close handling run before the flags are read.
  QTest::qWait(0);
  EXPECT_FALSE(IsTrue(state().ToolWindowOpen));
  recorder->shown.clear();
  Trigger("ErrCheck");
  EXPECT_TRUE(recorder->shown.empty());
  EXPECT_TRUE(IsTrue(state().WinOpen[kSlotErrorCheck]));
  Trigger("ErrCheck");  // the same one again: nothing
  EXPECT_TRUE(recorder->shown.empty());
  EXPECT_EQ(OpenChildren(), 1);
}

// The port window ignores the held slot and the cleared idle flag. A second trigger reuses the
// existing child, so the count stays at one and no message is shown.
TEST_F(MainWindowTest, PortWindowOpensWhateverTheToolWindowsDoAndOnlyOnce) {
  main->context().arbiter.Hold(kSlotPositionTuning);
  main->context().arbiter.SetCommIdle(false);
  Trigger("comConfiguration");
  Trigger("comConfiguration");
  EXPECT_EQ(OpenChildren(), 1);
  EXPECT_NE(main->FindChild(WindowKind::PortConfig), nullptr);
  EXPECT_EQ(main->FindChild(WindowKind::PortConfig)->windowTitle(), "Com Config");
  EXPECT_TRUE(recorder->shown.empty());
}

// What a chart window has on screen reaches whoever asks the host for that kind of window,
// and only while the window is open and has a capture.
TEST_F(MainWindowTest, TheHostHandsOnAChartWindowsCapture) {
  // Source is created as a child object of the widget the factory returns. The test shows Capture
  // reaching it through that window.
  class Source : public QObject, public CaptureSource {
   public:
    using QObject::QObject;
    std::optional<WindowCapture> LastCapture() const override {
      if (!captured) return std::nullopt;
      return WindowCapture{QStringLiteral("Monitor"), {QStringLiteral("overshoot 2 %")}, QImage(4, 3, QImage::Format_RGB32)};
    }
    bool captured = false;
  };
  // `source` stays null until ShowChild runs the factory, so it must not be dereferenced before
  // that call.
  Source* source = nullptr;
  main->SetWindowFactory(WindowKind::Monitor, [&source](AppContext&) -> QWidget* {
    auto* w = new QWidget;
    source = new Source(w);
    return w;
  });
  EXPECT_FALSE(main->Capture(WindowKind::Monitor)) << "not open";
  main->ShowChild(WindowKind::Monitor);
  EXPECT_FALSE(main->Capture(WindowKind::Monitor)) << "no capture yet";
  source->captured = true;
  const std::optional<WindowCapture> capture = main->Capture(WindowKind::Monitor);
  ASSERT_TRUE(capture);
  EXPECT_EQ(capture->window, "Monitor");
  EXPECT_EQ(capture->figures, QStringList{"overshoot 2 %"});
  EXPECT_EQ(capture->image.size(), QSize(4, 3));
  // The port window has no CaptureSource child, so Capture gives nothing for it.
  main->ShowChild(WindowKind::PortConfig);
  EXPECT_FALSE(main->Capture(WindowKind::PortConfig)) << "a window without a chart";
}

// Comparing against Toggle(before) rather than a fixed value keeps the test valid whatever each
// channel's start value is. The second trigger must restore the original value.
TEST_F(MainWindowTest, CurveTogglesFlipTheirChannelFlags) {
  struct CurveItem {
    const char* item;
    int channel;
  };
  for (auto t : {CurveItem{"I_curve", kIBak}, CurveItem{"V_curve", kVBak},
                 CurveItem{"P_curve", kPErr}}) {
    const VbBool before = state().trace.ChannelOn[t.channel];
    Trigger(t.item);
    EXPECT_EQ(state().trace.ChannelOn[t.channel], Toggle(before)) << t.item;
    Trigger(t.item);
    EXPECT_EQ(state().trace.ChannelOn[t.channel], before) << t.item;
  }
}

// The child refuses but reports ClosingAfterExchange, so main->close() returns false at first.
// When the timer lets the child close itself 50 ms later, the main window closes without another
// request, within 5 s, and the port is closed.
TEST_F(MainWindowTest, ExitWaitsForAChildThatClosesByItself) {
  port->SetOpen(true);
  Trigger("P_test");
  auto* tool = static_cast<DummyToolWindow*>(main->FindChild(WindowKind::PositionTuning));
  // Like the current tuning window: it refuses, sends its last request, then closes itself.
  tool->refuse = true;
  tool->closing = true;
  QTimer::singleShot(50, tool, [tool] {
    tool->refuse = false;
    tool->parentWidget()->close();
  });
  EXPECT_FALSE(main->close());
  EXPECT_TRUE(QTest::qWaitFor([&] { return !main->isVisible(); }, 5000));
  EXPECT_FALSE(port->IsOpen());
}

// Here the child refuses without reporting that it is closing. When it is closed later, the main
// window stays visible: the refused exit is not remembered.
TEST_F(MainWindowTest, ExitRefusedByABusyChildIsNotRetriedLater) {
  port->SetOpen(true);
  Trigger("P_test");
  auto* tool = static_cast<DummyToolWindow*>(main->FindChild(WindowKind::PositionTuning));
  tool->refuse = true;
  EXPECT_FALSE(main->close());
  tool->refuse = false;
  tool->parentWidget()->close();
  QTest::qWait(50);
  EXPECT_TRUE(main->isVisible()) << "the user closed a window, not the program";
}

TEST_F(MainWindowTest, HiddenCommandsAnswerTheirKeysWhileHidden) {
  QApplication::setActiveWindow(main.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(main.get()));
  struct Key {
    Qt::Key key;
    int channel;
  };
  for (const Key k : {Key{Qt::Key_1, kIBak}, Key{Qt::Key_2, kVBak}, Key{Qt::Key_3, kPErr}}) {
    const VbBool before = state().trace.ChannelOn[k.channel];
    QTest::keyClick(main.get(), k.key, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(state().trace.ChannelOn[k.channel], Toggle(before)) << k.channel;
  }
  QTest::keyClick(main.get(), Qt::Key_I, Qt::ControlModifier | Qt::ShiftModifier);
  ASSERT_EQ(recorder->shown.size(), 1u) << "CurrentLoop checks the port";
  EXPECT_EQ(recorder->shown[0].text, "Please configure COM first!");
  EXPECT_FALSE(main->action("I_test")->isVisible());
  EXPECT_FALSE(main->action("LookOut")->isVisible());
  // "trace" opens the register watch when this build has one.
  main->SetWindowFactory(WindowKind::RegisterWatch, [](AppContext&) { return new QWidget; });
  QTest::keyClick(main.get(), Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_NE(main->FindChild(WindowKind::RegisterWatch), nullptr);
}

// While the child refuses, main->close() is false and both the port and the window stay as they
// were. Once the child accepts, the exit action closes the window and the port.
TEST_F(MainWindowTest, ClosingClosesThePortUnlessAChildRefuses) {
  port->SetOpen(true);
  Trigger("P_test");
  auto* tool = static_cast<DummyToolWindow*>(main->FindChild(WindowKind::PositionTuning));
  tool->refuse = true;
  EXPECT_FALSE(main->close());
  EXPECT_TRUE(port->IsOpen());
  EXPECT_TRUE(main->isVisible());

  tool->refuse = false;
  Trigger("exit");
  EXPECT_FALSE(main->isVisible());
  EXPECT_FALSE(port->IsOpen());
}

}  // namespace
}  // namespace kelvara
