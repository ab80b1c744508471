// The register watch against the emulator over a pty: what a tick sends, a disconnected
// drive, and that its requests never cross a tool window's.
#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include "e2e/emulator_process.h"
#include "e2e/tool_on_emulator.h"
#include "support/event_wait.h"
#include "windows/auxiliary/register_watch_window.h"
#include "windows/current/current_tuning_window.h"

namespace kelvara {
namespace {

using Request = test::EmulatorProcess::Request;

class RegisterWatchE2E : public test::ToolOnEmulatorTest {
 protected:
  // Connects the tool to the emulator with the given arguments, then opens the register watch from
  // its menu action. A failed connect ends the test before the action runs.
  void Open(const QStringList& args = {}) {
    ASSERT_NO_FATAL_FAILURE(Connect(args));
    tool->window->action("LookOut")->trigger();
    watch = dynamic_cast<RegisterWatchWindow*>(tool->window->FindChild(WindowKind::RegisterWatch));
    ASSERT_NE(watch, nullptr);
  }
  QPushButton* Button() const { return watch->findChild<QPushButton*>("Command1"); }
  QStringList Texts() const {
    QStringList out;
    // The five boxes are named Text1(0) to Text1(4).
    for (int i = 0; i < 5; ++i) out << watch->findChild<QLineEdit*>(QStringLiteral("Text1(%1)").arg(i))->text();
    return out;
  }

  QPointer<RegisterWatchWindow> watch;
};

TEST_F(RegisterWatchE2E, ATickSendsExactlyFiveReadsOfTwoRegisters) {
  Open();
  QTest::mouseClick(Button(), Qt::LeftButton);
  EXPECT_EQ(Button()->text(), "Abort?");
  // Waits for one full tick of five exchanges to end before stopping, so the list holds exactly
  // one tick.
  ASSERT_TRUE(test::WaitFor([&] { return Exchanges().size() >= 5 && !watch->polling(); }, 5000));
  QTest::mouseClick(Button(), Qt::LeftButton);
  EXPECT_EQ(Button()->text(), "Ok?");
  // Every read uses function code 3 and a count of 2, at five addresses in this order.
  EXPECT_EQ(Exchanges(),
            (std::vector<Request>{{3, 102, 2}, {3, 153, 2}, {3, 170, 2}, {3, 187, 2}, {3, 204, 2}}));
  for (const QString& text : Texts()) {
    bool number = false;
    text.toInt(&number);
    EXPECT_TRUE(number) << text.toStdString();
  }
  EXPECT_TRUE(Messages().isEmpty());
}

TEST_F(RegisterWatchE2E, ADisconnectedDriveGivesFiveRequestsAndOneMessagePerTick) {
  // With the emulator started with --silent, each tick reports one message.
  Open({"--silent"});
  QTest::mouseClick(Button(), Qt::LeftButton);
  ASSERT_TRUE(test::WaitFor([&] { return Messages().size() >= 2; }));
  ASSERT_TRUE(test::WaitFor([&] { return !watch->polling(); }, 5000));
  QTest::mouseClick(Button(), Qt::LeftButton);
  EXPECT_EQ(Messages(), (QStringList{QStringLiteral("Com Error！"), QStringLiteral("Com Error！")}));
  emulator->WaitForRequests(10);
  // Two ticks of five requests each make 10, and all of them go to the first address.
  EXPECT_EQ(emulator->Requests(), std::vector<Request>(10, Request{3, 102, 2}));
  EXPECT_EQ(Texts(), (QStringList{"ox66", "0x99", "0xaa", "0xbb", "0xcc"}));
}

TEST_F(RegisterWatchE2E, ItsRequestsNeverCrossAToolWindowsExchanges) {
  Open();
  // A 20 ms interval makes the watch poll often while the tuning window works.
  watch->timer()->setInterval(20);
  QTest::mouseClick(Button(), Qt::LeftButton);
  // The position tuning window opens and reads its parameters while the watch polls.
  tool->window->action("P_test")->trigger();
  ASSERT_TRUE(test::WaitFor([&] { return CommIdle(); }, 10000));
  test::Serve(200);  // the watch polls on a while longer
  QTest::mouseClick(Button(), Qt::LeftButton);
  ASSERT_TRUE(test::WaitFor([&] { return !watch->polling(); }, 5000));
  ExpectNoWarningsButRetries();
  // Equal counts of request and reply lines in the emulator log show that every request got its
  // reply.
  EXPECT_EQ(emulator->LogLines("REQ").size(), emulator->LogLines("REP").size());
  int watchReads = 0, parameterReads = 0;
  for (const Request& r : Exchanges()) {
    // Watch reads carry a count of 2 and parameter reads a count of 1. The tuning window makes 8
    // parameter reads, and at least two ticks of watch reads go around them.
    watchReads += r.code == 3 && r.value == 2;
    parameterReads += r.code == 3 && r.value == 1;
  }
  EXPECT_EQ(parameterReads, 8);
  EXPECT_GE(watchReads, 10);
  EXPECT_TRUE(Messages().isEmpty()) << Messages().join('|').toStdString();
}

}  // namespace
}  // namespace kelvara
