// The digital monitor against the emulator over a pty, with the real timer and clock.
#include "windows/monitor/monitor_window.h"

#include <QAction>
#include <QMdiSubWindow>
#include <QTimer>

#include <gtest/gtest.h>

#include "app/link_lamp.h"
#include "chart/chart_widget.h"
#include "e2e/emulator_process.h"
#include "e2e/tool_on_emulator.h"
#include "support/event_wait.h"

namespace kelvara {
namespace {

using Request = test::EmulatorProcess::Request;
// This is the arm request, sent at the start of every capture cycle, both in the opening and in
// each refresh. `WaitForRefreshPolling` counts it to tell the opening's arm from a refresh's.
const Request kArm{6, 20, 200};
// This is the status poll. It repeats while the capture is not complete, so one cycle can hold
// several polls between its arm and its read.
const Request kPoll{3, 28, 1};
// This is the trace read, one per completed cycle. Counting it shows whether a cycle ever reached
// the drive's data.
const Request kRead{3, 20, 600};

// Fixture for these end-to-end tests: the tool is connected to the emulator, and `window` is
// filled in by `Open()`. The helpers read the window's state and the request log, which
// `Exchanges()` and `emulator->Requests()` expose.
class MonitorE2E : public test::ToolOnEmulatorTest {
 protected:
  // Chooses "Digital_monitor"; waits for the opening's first capture unless told not to.
  void Open(bool waitForCapture = true) {
    Menu();
    // `FindChild` returns null if the menu choice opened no monitor, and the assert below catches
    // that before any member is used.
    window = static_cast<MonitorWindow*>(tool->window->FindChild(WindowKind::Monitor));
    ASSERT_NE(window, nullptr);
    if (waitForCapture) {
      // The first capture alone is not enough; the wait also requires the sequence to have ended
      // and `CommIdle` to be set, so the request log is complete when the test reads it.
      ASSERT_TRUE(test::WaitFor([&] { return window->captures() == 1 && Idle(); }, 10000))
          << Messages().join('|').toStdString();
    }
  }
  void Menu() { tool->window->action(QStringLiteral("ShowFigure"))->trigger(); }
  QString Caption() const { return tool->window->action(QStringLiteral("ShowFigure"))->text(); }
  // `Idle` needs both conditions, because the sequence can finish slightly before `CommIdle` is
  // restored, or the reverse.
  bool Idle() const { return !window->sequenceRunning() && CommIdle(); }
  QTimer* Timer() const { return window->findChild<QTimer*>(QStringLiteral("Timer1")); }
  QMdiSubWindow* Frame() const { return qobject_cast<QMdiSubWindow*>(window->parentWidget()); }
  int Count(const Request& r) const {
    const auto all = Exchanges();
    return static_cast<int>(std::count(all.begin(), all.end(), r));
  }
  // Waits until the emulator has seen the refresh's arm and its first status poll.
  bool WaitForRefreshPolling(int timeoutMs = 8000) {
    // Scans the whole log on each check. For a log of period, mask, arm, poll, read, arm, poll,
    // `arms` reaches 2 at index 5, and the poll at index 6 returns true. The opening's polls come
    // before the second arm, so they never count.
    return test::WaitFor([&] {
      const auto all = emulator->Requests();
      int arms = 0;
      for (std::size_t i = 0; i < all.size(); ++i) {
        if (all[i] == kArm) ++arms;
        if (arms == 2 && all[i] == kPoll) return true;
      }
      return false;
    }, timeoutMs);
  }
  std::vector<std::vector<QPointF>> CurvePoints() const {
    std::vector<std::vector<QPointF>> out;
    for (const auto& c : window->chart()->Scene().curves) out.push_back(c.points);
    return out;
  }

  // A `QPointer` becomes null once the closed window is deleted, which is what
  // `EXPECT_FALSE(window)` relies on.
  QPointer<MonitorWindow> window;
};

TEST_F(MonitorE2E, ARefreshDrawsANewTrace) {
  Connect();
  Open();
  EXPECT_EQ(Caption(), "pause");
  EXPECT_TRUE(Timer()->isActive());
  const auto opening = Exchanges();
  ASSERT_GE(opening.size(), 5u);
  EXPECT_EQ(opening[0], (Request{6, 26, 10}));
  EXPECT_EQ(opening[1], (Request{6, 17, 145}));
  EXPECT_EQ(opening[2], kArm);
  EXPECT_EQ(opening.back(), kRead);
  ASSERT_EQ(window->chart()->Scene().curves.size(), 3u);

  // Mark the trace on screen; the refresh must replace it with the drive's new capture.
  TraceState& trace = tool->window->state().trace;
  // Overwrites the v_bak samples with one value that a real capture is not expected to produce, so
  // a later comparison shows whether the refresh replaced them.
  std::fill(trace.ChannelData[kVBak].begin(), trace.ChannelData[kVBak].end(), 31000.0f);
  window->chart()->RedrawChart();
  const auto marked = CurvePoints();

  ASSERT_TRUE(test::WaitFor([&] { return window->captures() == 2 && Idle(); }, 10000))
      << Messages().join('|').toStdString();
  auto requests = Exchanges();
  // Drops the opening's requests, so only the refresh cycle remains. The cast gives the iterator
  // offset a signed type.
  requests.erase(requests.begin(), requests.begin() + static_cast<long>(opening.size()));
  ASSERT_GE(requests.size(), 3u);
  EXPECT_EQ(requests.front(), kArm) << "period and mask are not written again";
  EXPECT_EQ(requests.back(), kRead);
  // Every request between the arm and the read must be a poll, whatever the number of not-complete
  // replies.
  for (std::size_t i = 1; i + 1 < requests.size(); ++i) EXPECT_EQ(requests[i], kPoll);
  EXPECT_NE(trace.ChannelData[kVBak], std::vector<float>(200, 31000.0f));
  ASSERT_EQ(window->chart()->Scene().curves.size(), 3u);
  for (const auto& c : window->chart()->Scene().curves) EXPECT_EQ(c.points.size(), 200u);
  EXPECT_NE(CurvePoints(), marked);
  EXPECT_TRUE(Timer()->isActive());
  EXPECT_EQ(tool->window->context().lamp.current(), LinkLamp::kIdleFile);
  EXPECT_TRUE(Messages().isEmpty()) << Messages().join('|').toStdString();
  ExpectNoWarningsButRetries();
}

TEST_F(MonitorE2E, PauseFromTheMenuWhileARefreshPollsKeepsThePreviousCurves) {
  Connect();
  Open();
  const auto before = CurvePoints();
  ASSERT_TRUE(WaitForRefreshPolling());
  // `CommIdle` being false confirms the refresh is still talking to the drive when the pause is
  // chosen.
  ASSERT_FALSE(CommIdle());
  Menu();
  EXPECT_EQ(Caption(), "Go On");
  EXPECT_FALSE(Timer()->isActive());
  ASSERT_TRUE(test::WaitFor([&] { return Idle(); }, 5000));
  // Serving 300 ms gives any late request time to arrive. The only read should still be the
  // opening's.
  test::Serve(300);
  EXPECT_EQ(Count(kRead), 1) << "the paused refresh reads no trace";
  EXPECT_FALSE(Timer()->isActive());
  EXPECT_EQ(window->captures(), 1);
  EXPECT_EQ(CurvePoints(), before);
  EXPECT_EQ(tool->window->context().lamp.current(), LinkLamp::kIdleFile);
  // "Go On" resumes.
  Menu();
  EXPECT_EQ(Caption(), "pause");
  EXPECT_TRUE(Timer()->isActive());
  EXPECT_TRUE(Messages().isEmpty());
}

TEST_F(MonitorE2E, CloseDuringARefreshIsRefusedAndWorksAfterIt) {
  Connect();
  Open();
  ASSERT_TRUE(WaitForRefreshPolling());
  // The close is refused while a sequence runs, and the window stays alive.
  EXPECT_FALSE(Frame()->close());
  EXPECT_TRUE(window);
  ASSERT_TRUE(test::WaitFor([&] { return window->captures() == 2 && Idle(); }, 5000));
  EXPECT_TRUE(Frame()->close());
  // Serving the event loop lets the deferred deletion run, so the `QPointer` turns null.
  test::Serve(10);
  EXPECT_FALSE(window);
  EXPECT_EQ(Caption(), "DigitalMonior");
  EXPECT_FALSE(IsTrue(tool->window->state().ToolWindowOpen));
  EXPECT_FALSE(IsTrue(tool->window->state().WinOpen[kSlotMonitor]));
  // Nothing more goes to the drive.
  const auto sent = emulator->Requests().size();
  // Waits 3.5 s of real time, so any tick still scheduled would show up as a new request.
  test::Serve(3500);
  EXPECT_EQ(emulator->Requests().size(), sent);
}

TEST_F(MonitorE2E, ACaptureThatNeverCompletesFailsAfterSevenNotCompleteReplies) {
  Connect({"--capture-never-completes"});
  tool->window->state().trace.TraceTime = 1;  // 100 ms a capture: seven waits take 0.7 s
  Open(false);
  ASSERT_TRUE(test::WaitFor([&] { return tool->recorder->shown.size() >= 1; }, 10000));
  EXPECT_EQ(Messages(), QStringList{"Receive figure data failed!"});
  EXPECT_EQ(tool->recorder->shown[0].title, QString::fromUtf8("Com Error！"));
  ASSERT_TRUE(test::WaitFor([&] { return Idle(); }, 2000));
  EXPECT_EQ(Count(kPoll), 7);
  EXPECT_EQ(Count(kRead), 0);
  // The opening's period write carries the `TraceTime` set above (1). With the default, the first
  // request carries 10 instead, as the first test expects.
  EXPECT_EQ(Exchanges().front(), (Request{6, 26, 1}));
  EXPECT_FALSE(window->isEnabled());
  EXPECT_FALSE(Timer()->isActive());
  EXPECT_TRUE(CommIdle());
}

TEST_F(MonitorE2E, AFailedLoadLeavesTheWindowDisabledAndCommIdleTrue) {
  Connect({"--silent"});
  Open(false);
  ASSERT_TRUE(test::WaitFor([&] { return tool->recorder->shown.size() >= 1; }, 10000));
  EXPECT_EQ(Messages(), QStringList{QString::fromUtf8("Please connection and restart！")});
  ASSERT_TRUE(test::WaitFor([&] { return Idle(); }, 2000));
  // A silent emulator never answers, so the period write is retried until twelve copies have gone
  // out and the opening gives up.
  emulator->WaitForRequests(12);
  EXPECT_EQ(emulator->Requests(), std::vector<Request>(12, Request{6, 26, 10}));
  EXPECT_FALSE(window->isEnabled());
  EXPECT_FALSE(Timer()->isActive());
  EXPECT_TRUE(CommIdle());
  EXPECT_EQ(Caption(), "pause");
  // The other tool windows stay shut out until it is closed, which then works.
  tool->recorder->shown.clear();
  // Both other tool windows are refused while the dead monitor stays open, which gives two
  // identical messages.
  tool->window->action(QStringLiteral("ErrCheck"))->trigger();
  tool->window->action(QStringLiteral("P_test"))->trigger();
  EXPECT_EQ(Messages(), QStringList(2, "Please shut down the other window first!"));
  EXPECT_TRUE(Frame()->close());
  EXPECT_EQ(Caption(), "DigitalMonior");
}

}  // namespace
}  // namespace kelvara
