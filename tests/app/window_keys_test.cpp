// Living in the workspace with mouse and keyboard: every child window closes from its close
// box and from Ctrl+F4 (by its own close rules), fixed windows never inherit a maximised
// state, the menus open from the keyboard with their captions unchanged, and Esc answers a
// message box.
#include <QAction>
#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QStyle>
#include <QStyleOptionTitleBar>
#include <QTest>

#include <gtest/gtest.h>

#include "app/message_box_notifier.h"
#include "support/event_wait.h"
#include "support/fake_main_window.h"

namespace kelvara {
namespace {

// A child that closes unless told to refuse, as the tool windows do while busy.
class Child : public QWidget {
 public:
  // setFixedSize sets equal minimum and maximum sizes, so the child cannot be resized;
  // FixedWindowsNeverOpenMaximised checks that this 240 by 120 size survives the workspace.
  explicit Child(QSize size) { setFixedSize(size); }
  bool refuse = false;

 protected:
  // Ignoring the event makes the close request fail, so the child and its subwindow stay;
  // accepting lets both go.
  void closeEvent(QCloseEvent* e) override {
    if (refuse) e->ignore();
    else e->accept();
  }
};

class WindowKeysTest : public ::testing::Test, protected test::FakeMainWindow {
 protected:
  WindowKeysTest() {
    // These five kinds get the fixed-size Child, so tests can flip refuse on them or check their
    // size.
    for (WindowKind kind : {WindowKind::PortConfig, WindowKind::ErrorCheck, WindowKind::ProductInfo,
                            WindowKind::Contact, WindowKind::AccessGate}) {
      main->SetWindowFactory(kind, [](AppContext&) -> QWidget* { return new Child(QSize(240, 120)); });
    }
    // The monitor gets a plain resizable widget so it can be maximised, unlike the fixed children.
    main->SetWindowFactory(WindowKind::Monitor, [](AppContext&) -> QWidget* {
      auto* w = new QWidget;
      w->resize(300, 200);
      return w;
    });
    main->resize(900, 700);
    main->show();
    // EXPECT rather than ASSERT: an unexposed window is reported, but the test body still runs.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(main.get()));
  }

  QMdiSubWindow* Sub(WindowKind kind) const {
    QWidget* w = main->FindChild(kind);
    // The workspace wraps each child in a QMdiSubWindow, so the subwindow is the parent;
    // qobject_cast gives null for any other parent.
    return w ? qobject_cast<QMdiSubWindow*>(w->parentWidget()) : nullptr;
  }

  // As a person does: the pointer moves onto the close box, then clicks.
  static void ClickCloseBox(QMdiSubWindow* sub) {
    const QPoint at = CloseBoxCentre(sub);
    // Starting one pixel aside gives the title bar a hover change before the click, as a real
    // pointer would.
    QTest::mouseMove(sub, at + QPoint(1, 0));
    QTest::mouseMove(sub, at);
    QTest::mouseClick(sub, Qt::LeftButton, {}, at);
  }

  // Where the title bar draws the close box, as the subwindow lays it out.
  static QPoint CloseBoxCentre(QMdiSubWindow* sub) {
    // Builds the option the title bar paints with, so the style computes the close box from the
    // current flags, state, title and width.
    QStyleOptionTitleBar opt;
    opt.initFrom(sub);
    opt.subControls = QStyle::SC_All;
    opt.titleBarFlags = sub->windowFlags();
    opt.titleBarState = sub->windowState();
    opt.text = sub->windowTitle();
    opt.state |= QStyle::State_Active;
    opt.titleBarState |= QStyle::State_Active;
    const int border = sub->style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, sub);
    const int height = sub->style()->pixelMetric(QStyle::PM_TitleBarHeight, &opt, sub);
    // The title bar sits inside the frame and is as wide as the subwindow minus both borders, e.g.
    // 260 wide with a 4 pixel frame gives a bar from x 4 that is 252 wide.
    opt.rect = QRect(border, border, sub->width() - 2 * border, height);
    opt.palette = sub->palette();
    return sub->style()->subControlRect(QStyle::CC_TitleBar, &opt, QStyle::SC_TitleBarCloseButton, sub).center();
  }
};

TEST_F(WindowKeysTest, EveryFixedChildClosesFromItsCloseBox) {
  for (WindowKind kind : {WindowKind::PortConfig, WindowKind::ErrorCheck, WindowKind::ProductInfo,
                          WindowKind::Contact, WindowKind::AccessGate}) {
    main->ShowChild(kind);
    // QPointer turns null once the subwindow is deleted, so the wait below sees the close finish
    // without reading freed memory.
    QPointer<QMdiSubWindow> sub = Sub(kind);
    ASSERT_NE(sub, nullptr);
    // The style lays out a close button only when this hint is set, so without it the click would
    // hit nothing.
    EXPECT_TRUE(sub->windowFlags() & Qt::WindowSystemMenuHint);
    ClickCloseBox(sub);
    EXPECT_TRUE(test::WaitFor([&] { return sub.isNull(); }, 2000)) << static_cast<int>(kind);
  }
}

TEST_F(WindowKeysTest, TheCloseBoxKeepsTheWindowsOwnRefusal) {
  main->ShowChild(WindowKind::ErrorCheck);
  auto* child = static_cast<Child*>(main->FindChild(WindowKind::ErrorCheck));
  child->refuse = true;
  QMdiSubWindow* sub = Sub(WindowKind::ErrorCheck);
  // While refusing, both the close box and Ctrl+F4 are tried, and neither may remove the child.
  ClickCloseBox(sub);
  QTest::keyClick(main.get(), Qt::Key_F4, Qt::ControlModifier);
  test::Serve(50);
  // Comparing with the same pointer also proves the child was not replaced by a fresh one.
  EXPECT_EQ(main->FindChild(WindowKind::ErrorCheck), child);
  child->refuse = false;
  QTest::keyClick(main.get(), Qt::Key_F4, Qt::ControlModifier);
  EXPECT_TRUE(test::WaitFor([&] { return main->FindChild(WindowKind::ErrorCheck) == nullptr; }, 2000));
}

TEST_F(WindowKeysTest, CtrlF4ClosesTheActiveChild) {
  main->ShowChild(WindowKind::ProductInfo);
  main->ShowChild(WindowKind::Contact);
  // Ctrl+F4 acts on the active subwindow, so Contact is made active rather than relying on opening
  // order.
  main->workspace()->setActiveSubWindow(Sub(WindowKind::Contact));
  QTest::keyClick(main.get(), Qt::Key_F4, Qt::ControlModifier);
  EXPECT_TRUE(test::WaitFor([&] { return main->FindChild(WindowKind::Contact) == nullptr; }, 2000));
  EXPECT_NE(main->FindChild(WindowKind::ProductInfo), nullptr);
}

TEST_F(WindowKeysTest, FixedWindowsNeverOpenMaximised) {
  // The monitor maximised and closed; and the monitor maximised while an information window opens.
  main->ShowChild(WindowKind::Monitor);
  // Sub looks the subwindow up afresh each time, since closing deletes it.
  Sub(WindowKind::Monitor)->showMaximized();
  Sub(WindowKind::Monitor)->close();
  test::Serve(20);
  main->ShowChild(WindowKind::ErrorCheck);
  QMdiSubWindow* sub = Sub(WindowKind::ErrorCheck);
  EXPECT_FALSE(sub->isMaximized());
  EXPECT_EQ(main->FindChild(WindowKind::ErrorCheck)->size(), QSize(240, 120));
  // The height difference between subwindow and widget is frame plus title bar; more than 10
  // pixels means the caption is still drawn.
  EXPECT_GT(sub->height() - sub->widget()->height(), 10) << "its caption shows";
  sub->close();

  main->ShowChild(WindowKind::Monitor);
  Sub(WindowKind::Monitor)->showMaximized();
  // Opened while the monitor is still maximised, the case where a workspace tends to maximise the
  // new child as well.
  main->ShowChild(WindowKind::ProductInfo);
  EXPECT_FALSE(Sub(WindowKind::ProductInfo)->isMaximized());
  EXPECT_GT(Sub(WindowKind::ProductInfo)->height() - main->FindChild(WindowKind::ProductInfo)->height(), 10);
}

TEST_F(WindowKeysTest, MenusOpenFromTheKeyboardWithTheirCaptionsUnchanged) {
  struct Case {
    std::function<void()> press;
    const char* menu;
  };
  // Each case pairs a key press with the object name of the menu it must open; F10 is expected to
  // open the first menu, "operation".
  const std::vector<Case> cases = {
      {[&] { QTest::keyClick(main.get(), Qt::Key_O, Qt::AltModifier); }, "operation"},
      {[&] { QTest::keyClick(main.get(), Qt::Key_T, Qt::AltModifier); }, "graphic"},
      {[&] { QTest::keyClick(main.get(), Qt::Key_A, Qt::AltModifier); }, "about"},
      {[&] { QTest::keyClick(main.get(), Qt::Key_F10); }, "operation"},
  };
  for (const Case& c : cases) {
    QApplication::setActiveWindow(main.get());  // the window manager hands it back after a popup
    c.press();
    auto* menu = main->findChild<QMenu*>(QString::fromLatin1(c.menu));
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(test::WaitFor([&] { return menu->isVisible(); }, 2000)) << c.menu;
    // Esc closes the menu, a second Esc leaves the menu bar.
    QTest::keyClick(menu, Qt::Key_Escape);
    QTest::keyClick(main->menuBar(), Qt::Key_Escape);
    EXPECT_FALSE(menu->isVisible());
    test::Serve(20);
  }
  QStringList captions;
  // Collected after every case, so a caption changed by the keyboard handling shows up as a
  // mismatch.
  for (QAction* a : main->menuBar()->actions()) captions << a->text();
  EXPECT_EQ(captions, (QStringList{"Option", "Tuning", "Digital_monitor", QString::fromUtf8("波形设定"),
                                   "Err_check", "About", "trace"}));
}

TEST_F(WindowKeysTest, AltWithACommandsLetterRunsIt) {
  // OpenLink comes before the key, and Alt+E is then expected to open the error check window.
  OpenLink();
  QTest::keyClick(main.get(), Qt::Key_E, Qt::AltModifier);
  EXPECT_NE(main->FindChild(WindowKind::ErrorCheck), nullptr);
}

QCoro::Task<> ShowThenMark(Notifier& notifier, Message message, bool* answered) {
  // The flag is set only after Show completes, so it marks the box being answered, not merely
  // shown.
  co_await notifier.Show(std::move(message));
  *answered = true;
}

TEST(MessageBoxKeys, EscAnswersTheBox) {
  QWidget parent;
  MessageBoxNotifier notifier;
  notifier.SetParentWidget(&parent);
  for (const QString& details : {QString(), QStringLiteral("permission denied")}) {
    bool answered = false;
    auto task = ShowThenMark(notifier, {QStringLiteral("Com Error!"), QStringLiteral("Com Error"),
                                        MessageIcon::Exclamation, details}, &answered);
    // The box is looked up right after the coroutine starts, so it must already exist as a child
    // of parent.
    QMessageBox* box = parent.findChild<QMessageBox*>();
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(test::WaitFor([&] { return box->isVisible(); }, 2000));
    // Esc must answer the box, both without and with details text, for the waiting coroutine to
    // resume.
    QTest::keyClick(box, Qt::Key_Escape);
    EXPECT_TRUE(test::WaitFor([&] { return answered; }, 2000)) << details.toStdString();
  }
}

}  // namespace
}  // namespace kelvara
