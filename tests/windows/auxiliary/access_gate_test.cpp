// The access code gate in the main window: the right code opens the current tuning window
// under the one-tool-window rule; a wrong one is refused and the box emptied.
#include "windows/auxiliary/access_gate_window.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QSettings>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "app/main_window.h"
#include "support/drive_link_test_peer.h"
#include "support/event_wait.h"
#include "support/fake_drive.h"
#include "support/fake_port.h"
#include "support/manual_clock.h"
#include "support/recording_notifier.h"
#include "common/access_code.h"
#include "windows/auxiliary/register.h"
#include "windows/current/current_tuning_window.h"
#include "windows/current/register.h"

namespace kelvara {
namespace {

// The factory code of the KTR425 service tools.
const QString kFactoryCode = QStringLiteral("907318");

class AccessGateTest : public ::testing::Test {
 protected:
  // Each test builds a full main window over a fake port and clock, with a fake drive answering on
  // that port and a notifier that records every message.
  AccessGateTest() {
    // The tool's settings live in a folder of this test only.
    qputenv("XDG_CONFIG_HOME", settingsDir.path().toUtf8());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());

    AppEnvironment env;
    auto clock = std::make_unique<test::ManualClock>();
    auto port = std::make_unique<test::FakePort>(clock.get());
    auto notes = std::make_unique<test::RecordingNotifier>();
    drive = std::make_unique<test::FakeDrive>(*port);
    drive->registers = {{0, 2000}, {1, 100}};
    // recorder keeps a raw pointer to the notifier, whose ownership moves into the window on the
    // next lines.
    recorder = notes.get();
    env.port = std::move(port);
    env.clock = std::move(clock);
    env.notifier = std::move(notes);
    window = std::make_unique<MainWindow>(std::move(env));
    DriveLinkTestPeer::SetBaudK(window->link(), 38);
    // Both window groups are registered before show(), so their menu actions exist when the tests
    // trigger them.
    RegisterCurrentTuningWindow(*window);
    RegisterAuxiliaryWindows(*window);
    window->show();
  }

  // "CurrentLoop", as the hidden menu item does it.
  AccessGateWindow* OpenGate() {
    // The hidden action opens the gate. FindChild gives null when no gate was made, and the
    // QPointer turns null once the gate widget is deleted.
    window->action("I_test")->trigger();
    gate = dynamic_cast<AccessGateWindow*>(window->FindChild(WindowKind::AccessGate));
    return gate;
  }
  QLineEdit* CodeBox() const { return gate->findChild<QLineEdit*>("Text1"); }
  QPushButton* OkButton() const { return gate->findChild<QPushButton*>("Command1"); }
  // Types `code` and presses Enter; waits for the answer.
  void Enter(const QString& code) {
    // Typing and Enter go through the real line edit. The wait ends when the check finishes or the
    // gate is gone, with a 20 s limit for a slow derivation.
    QTest::keyClicks(CodeBox(), code);
    QTest::keyClick(CodeBox(), Qt::Key_Return);
    ASSERT_TRUE(test::WaitFor([&] { return !gate || !gate->checking(); }, 20000));
  }
  CurrentTuningWindow* CurrentWindow() const {
    return dynamic_cast<CurrentTuningWindow*>(window->FindChild(WindowKind::CurrentTuning));
  }
  SharedState& state() { return window->state(); }
  QStringList Messages() const { return recorder->texts(); }

  // settingsDir is declared first, so it is destroyed last, after the window.
  QTemporaryDir settingsDir;
  std::unique_ptr<test::FakeDrive> drive;  // answers on the main window's fake port
  test::RecordingNotifier* recorder = nullptr;
  std::unique_ptr<MainWindow> window;
  QPointer<AccessGateWindow> gate;
};

TEST_F(AccessGateTest, LooksAsDescribed) {
  ASSERT_NE(OpenGate(), nullptr);
  EXPECT_EQ(gate->windowTitle(), "Please Input Code");
  EXPECT_EQ(CodeBox()->echoMode(), QLineEdit::Password);
  // The mask character is read from the style hint.
  EXPECT_EQ(CodeBox()->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, CodeBox()), '*');
  EXPECT_EQ(CodeBox()->text(), "");
  EXPECT_EQ(OkButton()->text(), "ok");
  EXPECT_TRUE(drive->requests.empty()) << "the gate sends nothing";
}

TEST_F(AccessGateTest, TheRightCodeOpensTheCurrentTuningWindowAndClosesTheGate) {
  ASSERT_NE(OpenGate(), nullptr);
  Enter(kFactoryCode);
  EXPECT_EQ(Messages(), QStringList{QStringLiteral("密码正确！")});
  EXPECT_EQ(recorder->shown[0].title, "Prompt!");
  // On success the gate closes itself, so the QPointer turns null.
  ASSERT_TRUE(test::WaitFor([&] { return gate.isNull(); }));
  ASSERT_NE(CurrentWindow(), nullptr);
  EXPECT_TRUE(IsTrue(state().ToolWindowOpen));
  ASSERT_TRUE(test::WaitFor([&] { return !CurrentWindow()->running(); }));
  EXPECT_TRUE(IsTrue(state().WinOpen[kSlotCurrentTuning]));
  // Both requests come from the tuning window's opening reads; none come from the gate.
  EXPECT_EQ(drive->requests.size(), 2u) << "the window's opening reads";
}

TEST_F(AccessGateTest, AWrongCodeIsRefusedAndTheBoxEmptied) {
  ASSERT_NE(OpenGate(), nullptr);
  // The wrong codes are the factory code padded with a space on either side, the factory code with
  // one digit extra, and an empty code.
  const QString wrong[] = {QStringLiteral("123456"), kFactoryCode + QLatin1Char(' '),
                           QLatin1Char(' ') + kFactoryCode, QStringLiteral("9073189"), QString()};
  for (const QString& code : wrong) {
    recorder->shown.clear();
    Enter(code);
    EXPECT_EQ(Messages(), QStringList{QStringLiteral("密码错误！")}) << '"' << code.toStdString() << '"';
    EXPECT_EQ(recorder->shown[0].title, "Prompt!");
    // After each refusal the box is empty and both box and button are enabled again for the next
    // try.
    EXPECT_EQ(CodeBox()->text(), "");
    EXPECT_TRUE(CodeBox()->isEnabled());
    EXPECT_TRUE(OkButton()->isEnabled());
  }
  // There is no limit on the tries: the right code still works.
  recorder->shown.clear();
  Enter(kFactoryCode);
  EXPECT_EQ(Messages(), QStringList{QStringLiteral("密码正确！")});
  ASSERT_TRUE(test::WaitFor([&] { return gate.isNull() && CurrentWindow() && !CurrentWindow()->running(); }));
}

TEST_F(AccessGateTest, TheOkButtonChecksAsEnterDoes) {
  ASSERT_NE(OpenGate(), nullptr);
  QTest::keyClicks(CodeBox(), "111111");
  QTest::mouseClick(OkButton(), Qt::LeftButton);
  // While the check runs both controls are disabled, so a second press cannot start a second
  // check.
  EXPECT_FALSE(CodeBox()->isEnabled()) << "box and button wait for the answer";
  EXPECT_FALSE(OkButton()->isEnabled());
  ASSERT_TRUE(test::WaitFor([&] { return !gate->checking(); }, 20000));
  EXPECT_EQ(Messages(), QStringList{QStringLiteral("密码错误！")});
}

TEST_F(AccessGateTest, TheRightCodeWhileAnotherToolWindowIsOpenClosesTheGate) {
  // Holding the position tuning slot in the arbiter stands in for another open tool window.
  window->context().arbiter.Hold(kSlotPositionTuning);
  ASSERT_NE(OpenGate(), nullptr);
  Enter(kFactoryCode);
  // The code is still confirmed first, then the one-tool-window rule refuses. The gate closes and
  // no request is sent.
  EXPECT_EQ(Messages(), (QStringList{QStringLiteral("密码正确！"), "Please shut down the other window first!"}));
  EXPECT_EQ(recorder->shown[1].title, "Prompt!");
  ASSERT_TRUE(test::WaitFor([&] { return gate.isNull(); }));
  EXPECT_EQ(CurrentWindow(), nullptr);
  EXPECT_TRUE(drive->requests.empty());
}

TEST_F(AccessGateTest, TheRightCodeWhileTheCurrentTuningWindowIsOpenLeavesTheGateDisabled) {
  ASSERT_NE(OpenGate(), nullptr);
  Enter(kFactoryCode);
  ASSERT_TRUE(test::WaitFor([&] { return gate.isNull() && CurrentWindow() && !CurrentWindow()->running(); }));
  recorder->shown.clear();
  ASSERT_NE(OpenGate(), nullptr);
  Enter(kFactoryCode);
  EXPECT_EQ(Messages(), QStringList{QStringLiteral("密码正确！")});
  EXPECT_FALSE(gate.isNull());
  // A second gate, opened while the tuning window exists, accepts the code but stays open with box
  // and button disabled.
  EXPECT_FALSE(CodeBox()->isEnabled());
  EXPECT_FALSE(OkButton()->isEnabled());
  // The two frames are the existing tuning window and the second gate.
  EXPECT_EQ(window->workspace()->subWindowList().size(), 2) << "still one current tuning window";
}

TEST_F(AccessGateTest, ASitesOwnCodeReplacesTheFactoryCode) {
  // A site code stored at the tool's settings path replaces the factory code, which is then
  // refused.
  ASSERT_EQ(StoreAccessCode(ToolSettingsPath(), QStringLiteral("31415926")), std::nullopt);
  ASSERT_NE(OpenGate(), nullptr);
  Enter(kFactoryCode);
  EXPECT_EQ(Messages(), QStringList{QStringLiteral("密码错误！")});
  Enter(QStringLiteral("31415926"));
  EXPECT_EQ(Messages().last(), QStringLiteral("密码正确！"));
  ASSERT_TRUE(test::WaitFor([&] { return gate.isNull() && CurrentWindow() && !CurrentWindow()->running(); }));
}

TEST_F(AccessGateTest, MalformedOrDamagedSettingsOpenTheGateToNoCode) {
  // The malformed text and the empty file both exist on disk, so neither falls back to the factory
  // code.
  for (const QByteArray& text : {QByteArray("[access]\nhash=not hex\n"), QByteArray()}) {
    recorder->shown.clear();
    QDir().mkpath(QFileInfo(ToolSettingsPath()).absolutePath());
    QFile file(ToolSettingsPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
    file.close();
    ASSERT_NE(OpenGate(), nullptr);
    Enter(kFactoryCode);
    EXPECT_EQ(Messages(), QStringList{QStringLiteral("密码错误！")}) << text.constData();
    // Closing the gate's frame makes the next round open a new gate.
    gate->parentWidget()->close();
    ASSERT_TRUE(test::WaitFor([&] { return gate.isNull(); }));
  }
}

TEST_F(AccessGateTest, WithThePortClosedTheCommandAsksForItFirst) {
  // With the port closed, the action opens no gate and asks for the port instead.
  window->context().port.Close();
  window->action("I_test")->trigger();
  EXPECT_EQ(window->FindChild(WindowKind::AccessGate), nullptr);
  EXPECT_EQ(Messages(), QStringList{"Please configure COM first!"});
}

}  // namespace
}  // namespace kelvara
