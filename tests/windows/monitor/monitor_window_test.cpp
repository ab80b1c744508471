// The digital monitor window offscreen, against a scripted drive on the in-memory port and
// the manual clock: exact request sequences, the pause checks, the limits and the close rule.
#include "windows/monitor/monitor_window.h"

#include <QAction>
#include <QMdiSubWindow>
#include <QStatusBar>
#include <QLabel>
#include <QTest>
#include <QTimer>

#include <memory>

#include <gtest/gtest.h>

#include "app/link_lamp.h"
#include "chart/chart_widget.h"
#include "support/event_wait.h"
#include "support/fake_drive.h"
#include "support/fake_main_window.h"
#include "support/manual_clock.h"
#include "windows/monitor/register.h"

namespace kelvara {
namespace {

using Req = test::FakeDrive::Request;
using Capture = test::FakeDrive::Capture;

const Req kPeriod{6, 26, 10};
const Req kMask{6, 17, 145};
const Req kArm{6, 20, 200};
const Req kPoll{3, 28, 1};
const Req kRead{3, 20, 600};

class MonitorWindowTest : public ::testing::Test, protected test::FakeMainWindow {
 protected:
  MonitorWindowTest() {
    RegisterMonitorWindow(*main);
    main->show();
    OpenLink();
    PlugInDrive();
  }
  // A drive that answers at once and captures a new trace at each arm.
  void PlugInDrive() {
    drive = std::make_unique<test::FakeDrive>(*port, clock);
    drive->capture.emplace();
  }
  // A refresh the timer started at the end of a test ends before the window goes, so that no
  // sequence is left suspended (a leak that the sanitizer build reports).
  void TearDown() override {
    if (window && Timer()) Timer()->stop();
    if (window) WaitIdle();
  }

  // Chooses "Digital_monitor" and, unless told not to, waits until the opening has ended.
  void Open(bool wait = true) {
    Menu();
    window = static_cast<MonitorWindow*>(main->FindChild(WindowKind::Monitor));
    ASSERT_NE(window, nullptr);
    if (wait) {
      ASSERT_TRUE(WaitIdle());
    }
  }
  void Menu() { main->action(QStringLiteral("ShowFigure"))->trigger(); }
  QString Caption() const { return main->action(QStringLiteral("ShowFigure"))->text(); }
  bool WaitIdle(int ms = 10000) {
    return test::WaitFor([&] { return window && !window->sequenceRunning(); }, ms);
  }
  QTimer* Timer() const { return window->findChild<QTimer*>(QStringLiteral("Timer1")); }
  // Lets the refresh timer tick almost at once (the cycles themselves take no real time).
  void TickSoon(int ms = 1) { Timer()->setInterval(ms); }
  // One tick now, then the usual interval again.
  void TickOnce() {
    QTimer* t = Timer();
    auto once = std::make_shared<QMetaObject::Connection>();
    *once = QObject::connect(t, &QTimer::timeout, t, [t, once] {
      QObject::disconnect(*once);
      t->setInterval(MonitorWindow::kTickIntervalMs);
    });
    t->setInterval(1);
  }
  bool CommIdle() const { return IsTrue(main->state().CommIdle); }
  QString Lamp() const { return main->context().lamp.current(); }
  const TraceState& Trace() const { return main->state().trace; }
  std::size_t Curves() const { return window->chart()->Scene().curves.size(); }
  QMdiSubWindow* Frame() const { return qobject_cast<QMdiSubWindow*>(window->parentWidget()); }
  std::vector<Req> RequestsFrom(std::size_t first) const {
    return std::vector<Req>(drive->requests.begin() + static_cast<long>(first), drive->requests.end());
  }
  int Count(const Req& r) const {
    return static_cast<int>(std::count(drive->requests.begin(), drive->requests.end(), r));
  }

  std::unique_ptr<test::FakeDrive> drive;
  QPointer<MonitorWindow> window;
};

TEST_F(MonitorWindowTest, OpeningWritesPeriodMaskAndArmThenPollsReadsAndDraws) {
  auto& trace = main->state().trace;
  trace.TraceTime = 3;
  // Whatever the channel flags were, the monitor shows exactly p_err, v_bak and i_bak.
  trace.ChannelOn[kIBak] = kFalse;
  trace.ChannelOn[kPRef] = kTrue;
  Open(false);
  EXPECT_EQ(Caption(), "pause") << "set as soon as the window is shown";
  EXPECT_FALSE(CommIdle());
  EXPECT_EQ(Lamp(), LinkLamp::kBusyFile);
  EXPECT_TRUE(IsTrue(main->state().WinOpen[kSlotMonitor]));
  ASSERT_TRUE(WaitIdle());

  const std::vector<Req> expected = {{6, 26, 3}, kMask, kArm, kPoll, kPoll, kRead};
  EXPECT_EQ(drive->requests, expected);
  // A not-complete reply waits TraceTime x 100 ms before the next poll.
  const quint32 between = drive->requests[4].at - drive->requests[3].at;
  EXPECT_GT(between, 300u);
  EXPECT_LT(between, 340u);

  EXPECT_EQ(trace.ChannelOn, (std::array<VbBool, 9>{0, -1, 0, 0, -1, 0, -1, 0, 0}));
  EXPECT_EQ(trace.TraceMask, 145);
  ASSERT_EQ(Curves(), 3u);
  for (const auto& c : window->chart()->Scene().curves) EXPECT_EQ(c.points.size(), 200u);
  EXPECT_EQ(trace.ChannelData[kPErr][3], Capture::PErr(1, 3));
  EXPECT_TRUE(Timer()->isActive());
  EXPECT_EQ(Timer()->interval(), 3210);
  EXPECT_EQ(Caption(), "pause");
  EXPECT_TRUE(CommIdle());
  EXPECT_EQ(Lamp(), LinkLamp::kIdleFile);
  EXPECT_TRUE(IsTrue(main->state().ToolWindowOpen));
  EXPECT_TRUE(recorder->shown.empty());
}

TEST_F(MonitorWindowTest, LooksAsDescribed) {
  Open();
  EXPECT_EQ(window->objectName(), "Form5");
  EXPECT_EQ(window->windowTitle(), "Digital Monitor");
  QStringList panels;
  for (int i = 1; i <= 8; ++i) {
    panels << window->findChild<QLabel*>(QStringLiteral("Panel%1").arg(i))->text();
  }
  EXPECT_EQ(panels, (QStringList{"I:", "mA", "V:", "r/min", "P:", "pluse", "T:", "ms"}));
  // The status bar is on top; the chart fills the rest and follows the window's size.
  auto* bar = window->findChild<QStatusBar*>(QStringLiteral("StatusBar1"));
  EXPECT_EQ(bar->y(), 0);
  EXPECT_EQ(window->chart()->y(), bar->height());
  EXPECT_EQ(window->chart()->cursor().shape(), Qt::CrossCursor);
  EXPECT_EQ(window->size(), QSize(525, 304));
  Frame()->resize(Frame()->size() + QSize(100, 60));
  test::Serve(1);
  EXPECT_EQ(window->chart()->width(), window->width());
  // Below the chart, the strip of step figures.
  auto* strip = window->findChild<QWidget*>(QStringLiteral("FigureStrip"));
  ASSERT_NE(strip, nullptr);
  EXPECT_EQ(strip->y(), window->chart()->y() + window->chart()->height());
  EXPECT_EQ(window->chart()->height(), window->height() - bar->height() - strip->height());
  // The cursor read-out goes into panels 1, 3, 5 and 7.
  QTest::mouseMove(window->chart(), QPoint(10, 10));
  EXPECT_TRUE(window->findChild<QLabel*>("Panel1")->text().startsWith("I:"));
  EXPECT_NE(window->findChild<QLabel*>("Panel7")->text(), "T:");
}

TEST_F(MonitorWindowTest, RefreshArmsPollsReadsAndDrawsTheNewTrace) {
  Open();
  const auto first = drive->requests.size();
  TickOnce();
  ASSERT_TRUE(test::WaitFor([&] { return window->captures() == 2; }, 5000));
  ASSERT_TRUE(WaitIdle());
  const std::vector<Req> expected = {kArm, kPoll, kPoll, kRead};
  EXPECT_EQ(RequestsFrom(first), expected) << "period and mask are not written again";
  EXPECT_EQ(Trace().ChannelData[kPErr][3], Capture::PErr(2, 3));
  EXPECT_EQ(Curves(), 3u);
  EXPECT_TRUE(Timer()->isActive());
  EXPECT_TRUE(CommIdle());
  EXPECT_EQ(Lamp(), LinkLamp::kIdleFile);
}

// The hidden curve toggles only decide what is drawn: every refresh decodes the capture by the
// channels it was armed with (p_err, v_bak, i_bak), whichever curves are shown.
TEST_F(MonitorWindowTest, CurveTogglesNeverChangeHowACaptureIsDecoded) {
  Open();
  struct Case {
    const char* item;
    Channel channel;
  };
  const Case cases[] = {{"I_curve", kIBak}, {"V_curve", kVBak}, {"P_curve", kPErr}};
  int captures = 1;
  for (const Case& c : cases) {
    for (bool shown : {false, true}) {
      main->action(QString::fromLatin1(c.item))->trigger();  // what Ctrl+Shift+1/2/3 reach
      TickOnce();
      ++captures;
      ASSERT_TRUE(test::WaitFor([&] { return window->captures() == captures; }, 5000));
      ASSERT_TRUE(WaitIdle());
      const TraceState& t = Trace();
      EXPECT_EQ(t.ChannelData[kPErr][3], Capture::PErr(drive->capture->generation, 3)) << c.item << shown;
      // v_bak is one value throughout, i_bak alternates around zero.
      EXPECT_EQ(t.ChannelData[kVBak][0], t.ChannelData[kVBak][199]) << c.item << shown;
      EXPECT_LT(t.ChannelData[kIBak][0], 0) << c.item << shown;
      EXPECT_EQ(t.ChannelData[kIBak][1], -t.ChannelData[kIBak][0]) << c.item << shown;
      EXPECT_EQ(IsTrue(t.ChannelOn[c.channel]), shown);
      EXPECT_EQ(Curves(), shown ? 3u : 2u) << c.item;
    }
  }
}

// Both limits of the status poll, in the opening and in a refresh: seven not-complete replies,
// or twelve polls without a good reply (good polls in between do not reset that count).
TEST_F(MonitorWindowTest, StatusPollLimits) {
  struct Case {
    const char* name;
    bool inRefresh;
    std::function<std::optional<int>(int)> status;
    int polls;
    QString message;
  };
  const QString lost = text::kConnectionAndRestart;
  const QString failed = MonitorWindow::kCaptureFailed;
  const std::vector<Case> cases = {
      {"never complete, opening", false, [](int) { return std::optional<int>(0); }, 7, failed},
      {"never complete, refresh", true, [](int) { return std::optional<int>(0); }, 7, failed},
      {"no reply, opening", false, [](int) { return std::optional<int>(); }, 12, lost},
      {"no reply, refresh", true, [](int) { return std::optional<int>(); }, 12, lost},
      {"two lost, one not complete", true,
       [](int n) { return n % 3 == 2 ? std::optional<int>(0) : std::nullopt; }, 17, lost},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlugInDrive();
    main->state().trace.TraceTime = 10;
    std::size_t start = 0;
    if (c.inRefresh) {
      Open();
      start = drive->requests.size();
      drive->capture->status = c.status;
      TickOnce();
      ASSERT_TRUE(test::WaitFor([&] { return !recorder->shown.empty(); }, 10000));
    } else {
      drive->capture->status = c.status;
      Open();
    }
    ASSERT_TRUE(WaitIdle());
    const auto sequence = RequestsFrom(start);
    EXPECT_EQ(std::count(sequence.begin(), sequence.end(), kPoll), c.polls);
    EXPECT_EQ(std::count(sequence.begin(), sequence.end(), kRead), 0);
    ASSERT_EQ(recorder->shown.size(), 1u);
    EXPECT_EQ(recorder->shown[0].text, c.message);
    EXPECT_EQ(recorder->shown[0].title, text::kComErrorTitle);
    EXPECT_FALSE(window->isEnabled());
    EXPECT_FALSE(Timer()->isActive());
    EXPECT_TRUE(CommIdle());
    // A failed opening leaves the lamp busy; a failed refresh ends its busy operation.
    EXPECT_EQ(Lamp(), c.inRefresh ? LinkLamp::kIdleFile : LinkLamp::kBusyFile);
    EXPECT_EQ(Caption(), "pause");
    // A failed refresh leaves the previous capture on the chart.
    EXPECT_EQ(Curves(), c.inRefresh ? 3u : 0u);
    // Dead: whatever the menu does to the timer, nothing more goes to the drive.
    const auto sent = drive->requests.size();
    Menu();
    EXPECT_TRUE(Timer()->isActive());
    TickSoon();
    test::Serve(30);
    EXPECT_EQ(drive->requests.size(), sent);
    ASSERT_TRUE(Frame()->close());
    test::Serve(1);
    recorder->shown.clear();
  }
}

TEST_F(MonitorWindowTest, FailedOpeningWritesLeaveTheWindowDisabledAndCommIdleTrue) {
  drive->silent = true;
  Open();
  EXPECT_EQ(drive->requests, std::vector<Req>(12, kPeriod));
  EXPECT_EQ(recorder->texts(), QStringList{text::kConnectionAndRestart});
  EXPECT_FALSE(window->isEnabled());
  EXPECT_TRUE(window->dead());
  EXPECT_FALSE(Timer()->isActive());
  EXPECT_TRUE(CommIdle()) << "set once the opening has ended";
  EXPECT_EQ(Lamp(), LinkLamp::kBusyFile) << "the lamp keeps showing busy";
  EXPECT_EQ(Caption(), "pause");
  // It stays open, and shuts the other tool windows out, until it is closed.
  EXPECT_TRUE(IsTrue(main->state().ToolWindowOpen));
  EXPECT_TRUE(Frame()->close());
  EXPECT_FALSE(IsTrue(main->state().ToolWindowOpen));
  EXPECT_EQ(Caption(), "DigitalMonior");
}

// The opening shows the busy lamp and leaves CommIdle as the last tool window left it; it
// sets it true when it ends.
TEST_F(MonitorWindowTest, TheOpeningShowsTheBusyLampAndLeavesCommIdleAlone) {
  main->context().arbiter.SetCommIdle(true);  // as a tool window closed before leaves it
  std::vector<std::pair<bool, QString>> seen;  // CommIdle and the lamp at each request
  drive->onSeen = [&](const Req&, std::size_t) { seen.emplace_back(CommIdle(), Lamp()); };
  Open();
  ASSERT_EQ(seen.size(), 6u);
  for (const auto& [idle, lamp] : seen) {
    EXPECT_TRUE(idle);
    EXPECT_EQ(lamp, LinkLamp::kBusyFile);
  }
  drive->onSeen = nullptr;
  EXPECT_TRUE(CommIdle());
  EXPECT_EQ(Lamp(), LinkLamp::kIdleFile);
}

// Pausing from the menu during the opening (twice: the first choice only starts the timer)
// ends it at the next pause check; the opening's end then restarts the timer anyway.
TEST_F(MonitorWindowTest, PauseDuringTheOpeningTakesThePausedExitAtTheNextCheck) {
  struct Case {
    const char* name;
    std::size_t pauseAt;  // index of the request during which the menu is chosen twice
    std::size_t sent;     // requests in all
  };
  const Case cases[] = {
      {"period write", 0, 1}, {"mask write", 1, 2}, {"arm", 2, 3},
      {"first poll", 3, 4},   {"trace read", 5, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlugInDrive();
    const std::size_t pauseAt = c.pauseAt;
    drive->onSeen = [this, pauseAt](const Req&, std::size_t index) {
      if (index != pauseAt) return;
      Menu();
      EXPECT_EQ(Caption(), "pause");
      Menu();
      EXPECT_EQ(Caption(), "Go On");
    };
    Open();
    EXPECT_EQ(drive->requests.size(), c.sent);
    EXPECT_EQ(Curves(), 0u) << "the chart stays empty until the first refresh";
    EXPECT_TRUE(CommIdle());
    EXPECT_EQ(Lamp(), LinkLamp::kIdleFile);
    EXPECT_TRUE(window->isEnabled());
    EXPECT_TRUE(Timer()->isActive());
    EXPECT_EQ(Caption(), "pause");
    EXPECT_TRUE(recorder->shown.empty());
    ASSERT_TRUE(Frame()->close());
    test::Serve(1);
  }
}

TEST_F(MonitorWindowTest, PauseDuringARefreshKeepsThePreviousCurves) {
  Open();
  const auto first = drive->requests.size();
  drive->onSeen = [this, first](const Req& r, std::size_t index) {
    if (index > first && r == kPoll) {
      drive->onSeen = nullptr;
      Menu();  // the poll in progress completes; the next check pauses
    }
  };
  TickSoon();
  ASSERT_TRUE(test::WaitFor([&] { return drive->requests.size() > first + 1; }, 5000));
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(RequestsFrom(first), (std::vector<Req>{kArm, kPoll}));
  EXPECT_EQ(Caption(), "Go On");
  EXPECT_FALSE(Timer()->isActive());
  EXPECT_TRUE(CommIdle());
  EXPECT_EQ(Lamp(), LinkLamp::kIdleFile);
  EXPECT_EQ(window->captures(), 1);
  EXPECT_EQ(Curves(), 3u);
  EXPECT_EQ(Trace().ChannelData[kPErr][3], Capture::PErr(1, 3));
  // Resuming starts the timer again, and the next tick refreshes.
  Menu();
  EXPECT_EQ(Caption(), "pause");
  EXPECT_TRUE(Timer()->isActive());
  ASSERT_TRUE(test::WaitFor([&] { return window->captures() == 2; }, 5000));
}

TEST_F(MonitorWindowTest, ChartPressPausesOnlyBetweenRefreshes) {
  Open();
  QWidget* chart = window->chart();
  for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
    SCOPED_TRACE(button);
    QTest::mousePress(chart, button, {}, QPoint(40, 40));
    QTest::mouseRelease(chart, button, {}, QPoint(40, 40));
    EXPECT_FALSE(Timer()->isActive());
    EXPECT_EQ(Caption(), "Go On");
    EXPECT_EQ(Curves(), 3u);
    Menu();
    EXPECT_TRUE(Timer()->isActive());
    EXPECT_EQ(Caption(), "pause");
  }
  // While a refresh talks to the drive the chart takes no mouse input.
  drive->onSeen = [this, chart](const Req& r, std::size_t) {
    if (r == kPoll) {
      drive->onSeen = nullptr;
      QTest::mouseClick(chart, Qt::LeftButton, {}, QPoint(40, 40));
      EXPECT_EQ(Caption(), "pause");
    }
  };
  TickOnce();
  ASSERT_TRUE(test::WaitFor([&] { return window->captures() == 2; }, 5000));
}

TEST_F(MonitorWindowTest, CloseIsRefusedWhileASequenceRuns) {
  // During the opening.
  drive->onSeen = [this](const Req& r, std::size_t) {
    if (r == kPoll) {
      drive->onSeen = nullptr;
      EXPECT_FALSE(Frame()->close());
    }
  };
  Open();
  ASSERT_TRUE(window);
  // During a refresh.
  drive->onSeen = [this](const Req& r, std::size_t) {
    if (r == kArm) {
      drive->onSeen = nullptr;
      EXPECT_FALSE(Frame()->close());
    }
  };
  TickOnce();
  ASSERT_TRUE(test::WaitFor([&] { return window->captures() == 2; }, 5000));
  EXPECT_TRUE(window);
  // Between refreshes it closes, clears its flags and leaves the caption "DigitalMonior".
  EXPECT_TRUE(Frame()->close());
  test::Serve(1);
  EXPECT_FALSE(window);
  EXPECT_FALSE(IsTrue(main->state().ToolWindowOpen));
  EXPECT_FALSE(IsTrue(main->state().WinOpen[kSlotMonitor]));
  EXPECT_EQ(Caption(), "DigitalMonior");
  // And it opens again from the menu.
  const auto before = drive->requests.size();
  Open();
  EXPECT_EQ(RequestsFrom(before).front(), kPeriod);
  EXPECT_EQ(Caption(), "pause");
}

// The timer ticks far faster than a cycle here: a tick during a cycle is skipped, so every
// arm is followed by its own polls and read before the next arm.
TEST_F(MonitorWindowTest, TwoCyclesNeverRunAtOnce) {
  Open();
  const auto first = drive->requests.size();
  TickSoon(0);
  ASSERT_TRUE(test::WaitFor([&] { return window->captures() >= 6; }, 10000));
  Menu();  // pause
  ASSERT_TRUE(WaitIdle());
  const auto requests = RequestsFrom(first);
  bool armed = false;
  for (const Req& r : requests) {
    if (r == kArm) {
      EXPECT_FALSE(armed) << "a second cycle armed before the first read its trace";
      armed = true;
    } else if (r == kRead) {
      armed = false;
    }
  }
  EXPECT_TRUE(recorder->shown.empty());
}

TEST_F(MonitorWindowTest, ResizeDuringARefreshShowsTheGridOnlyUntilItEnds) {
  Open();
  drive->onSeen = [this](const Req& r, std::size_t) {
    if (r == kPoll) {
      drive->onSeen = nullptr;
      Frame()->resize(Frame()->size() + QSize(40, 40));
      EXPECT_EQ(Curves(), 0u);
      Menu();  // and pause: the paused exit shows the previous curves again
    }
  };
  TickOnce();
  ASSERT_TRUE(test::WaitFor([&] { return drive->onSeen == nullptr; }, 5000));
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(Caption(), "Go On");
  EXPECT_EQ(Curves(), 3u);
  EXPECT_EQ(window->captures(), 1);
}

}  // namespace
}  // namespace kelvara
