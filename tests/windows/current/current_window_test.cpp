// The current tuning window on a fake drive: its opening, Start, Enter and closing sequences,
// how they keep out of each other's way, the lost link, and its chart with the mouse.
#include "windows/current/current_tuning_window.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>

#include "support/drive_link_test_peer.h"
#include "support/event_wait.h"
#include "support/fake_app.h"
#include "support/fake_drive.h"
#include "support/paste_drop.h"
#include "windows/current/current_chart.h"

namespace kelvara {
namespace {

using Request = test::FakeDrive::Request;
using Writes = std::vector<std::pair<int, int>>;

class CurrentWindowTest : public ::testing::Test, protected test::FakeApp {
 protected:
  // The assets path lets the window find its resources; the drive starts with Kp 2000 in register
  // 0 and Ki 100 in register 1.
  CurrentWindowTest() : FakeApp(QStringList{QStringLiteral(KELVARA_ASSETS)}) {
    DriveLinkTestPeer::SetBaudK(link, 38);
    drive.registers = {{0, 2000}, {1, 100}};
    state.SetStartupValues();
    ctx.arbiter.Claim();  // as the gate leaves it
  }

  void Open() {
    // values is shared with the window, which stores both what it reads and what is typed into it.
    window = std::make_unique<CurrentTuningWindow>(ctx, values);
    window->show();
    // The constructor starts the opening reads; running() turns false once both gains are in.
    ASSERT_TRUE(test::WaitFor([&] { return !window->running(); }, 5000));
  }
  QLineEdit* Box(int i) const { return window->findChild<QLineEdit*>(QStringLiteral("Text1(%1)").arg(i)); }
  QPushButton* StartButton() const { return window->findChild<QPushButton*>("Command1"); }
  // DataSource is a timer of the window found by name; it runs only after a Start has recorded a
  // step.
  QTimer* DataSource() const { return window->findChild<QTimer*>("DataSource"); }
  QString Label(int i) const { return window->findChild<QLabel*>(QStringLiteral("Label3(%1)").arg(i))->text(); }
  bool CommIdle() const { return IsTrue(state.CommIdle); }

  void Fill(const char* kp, const char* ki, const char* amps) {
    Box(0)->setText(QString::fromLatin1(kp));
    Box(1)->setText(QString::fromLatin1(ki));
    Box(2)->setText(QString::fromLatin1(amps));
  }
  // Presses Start and waits until the sequence has ended.
  void Start() {
    QTest::mouseClick(StartButton(), Qt::LeftButton);
    ASSERT_TRUE(test::WaitFor([&] { return !window->running(); }, 5000));
  }
  void Enter(int box, const QString& text) {
    Box(box)->clear();
    QTest::keyClicks(Box(box), text);
    QTest::keyClick(Box(box), Qt::Key_Return);
    ASSERT_TRUE(test::WaitFor([&] { return !window->running(); }, 5000));
  }
  std::vector<Request> RequestsSince(std::size_t from) const {
    // from must not exceed the number of requests; nothing clamps it here.
    return {drive.requests.begin() + static_cast<long>(from), drive.requests.end()};
  }
  Writes WritesSince(std::size_t from) const {
    Writes out;
    for (const Request& r : RequestsSince(from))
      if (r.code == 6) out.emplace_back(r.reg, r.value);
    return out;
  }
  // Closes the window and waits until it has gone.
  void CloseAndWait() {
    window->close();
    // The close may run a last exchange first, so the wait is for the window to become hidden.
    ASSERT_TRUE(test::WaitFor([&] { return !window->isVisible(); }, 5000));
  }

  test::FakeDrive drive{port};
  std::shared_ptr<CurrentTuningValues> values = std::make_shared<CurrentTuningValues>();
  std::unique_ptr<CurrentTuningWindow> window;
};

TEST_F(CurrentWindowTest, OpeningReadsBothGainsUnsigned) {
  // 65535 would read as -1 if the register were taken as signed.
  drive.registers[0] = 65535;
  window = std::make_unique<CurrentTuningWindow>(ctx, values);
  // The window is built without Open so its state before the opening reads end can be checked.
  EXPECT_FALSE(StartButton()->isEnabled()) << "no Start before the gains are known";
  EXPECT_TRUE(IsTrue(state.WinOpen[kSlotCurrentTuning]));
  // The opening holds the link, so CommIdle is false until it ends.
  EXPECT_FALSE(CommIdle());
  ASSERT_TRUE(test::WaitFor([&] { return !window->running(); }, 5000));
  // One read each of register 0 and register 1, one register long.
  EXPECT_EQ(drive.requests, (std::vector<Request>{{3, 0, 1}, {3, 1, 1}}));
  EXPECT_EQ(Box(0)->text(), "65535");
  EXPECT_EQ(Box(1)->text(), "100");
  EXPECT_EQ(Box(2)->text(), "");
  EXPECT_EQ(values->CurrentKp, 65535.0f);
  EXPECT_TRUE(StartButton()->isEnabled());
  EXPECT_TRUE(CommIdle());
  EXPECT_EQ(lamp.current(), LinkLamp::kIdleFile);
  EXPECT_EQ(Label(2), "") << "the size labels are empty until the first redraw";
  EXPECT_FALSE(DataSource()->isActive());
}

TEST_F(CurrentWindowTest, StartWritesGainsAndAmplitudeStartsTheTestAndReadsTheResponse) {
  Open();
  // The first 100 raw samples are 123 and the rest -12, so the first and last scaled samples can
  // be checked.
  for (int k = 0; k < 200; ++k) drive.stepResponse[static_cast<std::size_t>(k)] = k < 100 ? 123 : -12;
  const std::size_t opening = drive.requests.size();
  Fill("2500", "150", "1");
  Start();
  EXPECT_EQ(RequestsSince(opening),
            (std::vector<Request>{{6, 0, 2500}, {6, 1, 150}, {6, 4, 25}, {6, 2, 1}, {3, 5, 200}}));
  ASSERT_EQ(window->StepSamples().size(), 200u);
  EXPECT_FLOAT_EQ(window->StepSamples()[0], 123 / 24.576f) << "just above 5 A";
  // -12 / 24.576 = -0.488 A, checked to within 0.001.
  EXPECT_NEAR(window->StepSamples()[199], -0.488, 0.001);
  // The step top is three times the 1 A amplitude.
  EXPECT_EQ(window->StepTop(), 3.0f);
  // The trace length is set to the 200 samples read.
  EXPECT_EQ(state.trace.TraceLen, 200);
  EXPECT_TRUE(DataSource()->isActive());
  EXPECT_TRUE(CommIdle());
  EXPECT_TRUE(StartButton()->isEnabled());
  EXPECT_EQ(lamp.current(), LinkLamp::kIdleFile);
  EXPECT_TRUE(notes.shown.empty());

  // The same values again: the gains go out on every Start.
  const std::size_t first = drive.requests.size();
  Start();
  EXPECT_EQ(WritesSince(first), (Writes{{0, 2500}, {1, 150}, {4, 25}, {2, 1}}));
}

TEST_F(CurrentWindowTest, StartClampsTheBoxes) {
  Open();
  struct Case {
    const char *kp, *ki, *amps;
    const char *shownKp, *shownKi, *shownAmps;
    int sentKp, sentKi, sentAmplitude;
    float stepTop;
  };
  // Kp 0 becomes 1 and Ki 0 stays 0; amplitude 0 sends 0 yet gives a top of 0.2. 70000 clamps to
  // 65535; 7.5 A to 5, sent as 123 with a top of 15. An empty box gives Kp 1 and a lone point Ki
  // 0. setText bypasses the key filter: "12.5abc" shows 12.5 but sends 12, Ki 0.3 sends 0, and
  // "2." shows 2, sent as 49 (2 × 24.576 = 49.15) with a top of 6.
  const Case cases[] = {
      {"0", "0", "0", "1", "0", "0", 1, 0, 0, 0.2f},
      {"70000", "70000", "7.5", "65535", "65535", "5", 65535, 65535, 123, 15.0f},
      {"", ".", "0.5", "1", "0", "0.5", 1, 0, 12, 1.5f},
      {"12.5abc", "0.3", "2.", "12.5", "0.3", "2", 12, 0, 49, 6.0f},
  };
  for (const Case& c : cases) {
    Fill(c.kp, c.ki, c.amps);
    const std::size_t before = drive.requests.size();
    Start();
    EXPECT_EQ(Box(0)->text(), QString::fromLatin1(c.shownKp)) << c.kp;
    EXPECT_EQ(Box(1)->text(), QString::fromLatin1(c.shownKi)) << c.ki;
    EXPECT_EQ(Box(2)->text(), QString::fromLatin1(c.shownAmps)) << c.amps;
    const Writes writes = WritesSince(before);
    // Each Start sends exactly four writes; its fifth request is the read.
    ASSERT_EQ(writes.size(), 4u);
    EXPECT_EQ(writes[0], (std::pair{0, c.sentKp})) << c.kp;
    EXPECT_EQ(writes[1], (std::pair{1, c.sentKi})) << c.ki;
    EXPECT_EQ(writes[2], (std::pair{4, c.sentAmplitude})) << c.amps;
    EXPECT_EQ(window->StepTop(), c.stepTop) << c.amps;
  }
}

TEST_F(CurrentWindowTest, EnterWritesItsBoxWithTheEnterClamps) {
  Open();
  struct Case {
    int box;
    const char* typed;
    const char* shown;
    int reg, sent;  // reg -1: nothing sent
  };
  // Enter clamps both gains to at least 1 and Kp to at most 65535; Ki 0.3 stays 0.3 in the box but
  // is sent as 0; the amplitude box clamps 7.5 to 5 and sends nothing.
  const Case cases[] = {{0, "0", "1", 0, 1},          {1, "0", "1", 1, 1},
                        {0, "70000", "65535", 0, 65535}, {1, "0.3", "0.3", 1, 0},
                        {2, "7.5", "5", -1, 0},        {2, "0.5", "0.5", -1, 0}};
  for (const Case& c : cases) {
    const std::size_t before = drive.requests.size();
    Enter(c.box, QString::fromLatin1(c.typed));
    EXPECT_EQ(Box(c.box)->text(), QString::fromLatin1(c.shown)) << c.box << c.typed;
    if (c.reg < 0) {
      EXPECT_TRUE(RequestsSince(before).empty()) << "the amplitude goes out with the next Start";
    } else {
      EXPECT_EQ(WritesSince(before), (Writes{{c.reg, c.sent}})) << c.box << c.typed;
    }
    EXPECT_TRUE(CommIdle());
    EXPECT_EQ(lamp.current(), LinkLamp::kIdleFile);
  }
  // The shared values keep the last amplitude and Ki as shown, not as sent.
  EXPECT_EQ(values->ITest, 0.5f);
  EXPECT_EQ(values->CurrentKi, 0.3f);
}

TEST_F(CurrentWindowTest, OnlyDigitsAPointAndBackspaceReachTheBoxes) {
  Open();
  Box(1)->clear();
  lamp.SetBusy();
  // The filter drops the letters, '-', '/' and the blank, leaving "12.5".
  QTest::keyClicks(Box(1), "a-1/2 .5x");
  EXPECT_EQ(Box(1)->text(), "12.5");
  QTest::keyClick(Box(1), Qt::Key_Backspace);
  EXPECT_EQ(Box(1)->text(), "12.");
  EXPECT_EQ(lamp.current(), LinkLamp::kIdleFile) << "every key marks the link busy and idle again";
  EXPECT_TRUE(CommIdle());
  // The two requests are the opening reads.
  EXPECT_EQ(drive.requests.size(), 2u) << "only Enter sends";
}

// A close request or an Enter key that arrives while Start waits on the link starts nothing in
// the middle of it: the close is refused, the Enter ignored.
TEST_F(CurrentWindowTest, CloseAndEnterDuringStartStartNothingInTheMiddleOfIt) {
  Open();
  Fill("2000", "100", "1");
  bool acted = false;
  drive.onRequest = [&](const Request& r) {
    // acted makes the hook fire once, at the first write of Ki.
    if (r.code == 6 && r.reg == 1 && !acted) {
      acted = true;
      // The key and the close are posted to the window's event loop, so they arrive while Start
      // waits on its next exchange, not inside the drive's hook.
      QTimer::singleShot(0, window.get(), [&] {
        QTest::keyClick(Box(0), Qt::Key_Return);
        window->close();
      });
    }
  };
  const std::size_t opening = drive.requests.size();
  lamp.SetBusy();
  QTest::mouseClick(StartButton(), Qt::LeftButton);
  EXPECT_FALSE(StartButton()->isEnabled());
  // acted must be set, so the hook did fire during this Start.
  ASSERT_TRUE(test::WaitFor([&] { return acted && !window->running(); }, 5000));
  // Only the Start's four writes went out: the Enter in the Kp box sent nothing.
  EXPECT_EQ(WritesSince(opening), (Writes{{0, 2000}, {1, 100}, {4, 25}, {2, 1}}));
  EXPECT_TRUE(window->isVisible()) << "the close was refused";
  // Start went on to record the step, so its timer runs.
  EXPECT_TRUE(DataSource()->isActive());
  EXPECT_TRUE(CommIdle());
  // Once Start has ended, the window closes as usual.
  CloseAndWait();
  // The close now ends with the write of 0 to register 2.
  EXPECT_EQ(drive.requests.back(), (Request{6, 2, 0}));
}

TEST_F(CurrentWindowTest, ClosingLeavesTheStepTestModeThenClearsTheFlags) {
  Open();
  Start();
  // Set from the hook at the moment the close sends its last write.
  VbBool openDuringExchange = kFalse;
  drive.onRequest = [&](const Request& r) {
    if (r == Request{6, 2, 0}) openDuringExchange = state.ToolWindowOpen;
  };
  lamp.SetBusy();
  CloseAndWait();
  EXPECT_EQ(drive.requests.back(), (Request{6, 2, 0}));
  EXPECT_TRUE(IsTrue(openDuringExchange)) << "no other tool window starts before the last exchange";
  EXPECT_FALSE(IsTrue(state.ToolWindowOpen));
  EXPECT_FALSE(IsTrue(state.WinOpen[kSlotCurrentTuning]));
  EXPECT_EQ(lamp.current(), LinkLamp::kIdleFile);
  EXPECT_FALSE(DataSource()->isActive());
  EXPECT_TRUE(notes.shown.empty());
}

TEST_F(CurrentWindowTest, LostLinkAtOpeningDisablesTheWindow) {
  drive.silent = true;
  Open();
  ASSERT_TRUE(test::WaitFor([&] { return !notes.shown.empty(); }, 5000));
  EXPECT_EQ(notes.texts(), QStringList{QStringLiteral("Please connection and restart！")});
  EXPECT_EQ(notes.shown[0].title, QStringLiteral("Com Error！"));
  // The opening tries the Kp read twelve times, then gives up without reading Ki.
  EXPECT_EQ(drive.requests, std::vector<Request>(12, Request{3, 0, 1}));
  // dead() is true after the failed opening, and the window is disabled.
  EXPECT_TRUE(window->dead());
  EXPECT_FALSE(window->isEnabled());
  EXPECT_FALSE(StartButton()->isEnabled());
  EXPECT_TRUE(CommIdle());
  EXPECT_EQ(lamp.current(), LinkLamp::kIdleFile);
  EXPECT_TRUE(IsTrue(state.ToolWindowOpen)) << "dead, it still keeps the other tool windows out";
}

TEST_F(CurrentWindowTest, LostLinkDuringStartKeepsTheLastCurve) {
  Open();
  Fill("2000", "100", "1");
  // The first Start records a flat response of 50 raw.
  drive.stepResponse.assign(200, 50);
  Start();
  drive.onRequest = [&](const Request& r) {
    // The hook runs before the reply, so even the first write to register 4 goes unanswered.
    if (r.reg == 4) drive.silent = true;
  };
  const std::size_t before = drive.requests.size();
  Start();
  ASSERT_TRUE(test::WaitFor([&] { return !notes.shown.empty(); }, 5000));
  const auto after = RequestsSince(before);
  // The Kp and Ki writes are answered, then the amplitude write is tried twelve times: 2 + 12 =
  // 14.
  ASSERT_EQ(after.size(), 14u);
  EXPECT_EQ(std::vector<Request>(after.begin() + 2, after.end()), std::vector<Request>(12, Request{6, 4, 25}));
  EXPECT_EQ(notes.texts(), QStringList{QStringLiteral("Please connection and restart！")});
  EXPECT_FALSE(window->isEnabled());
  EXPECT_FALSE(DataSource()->isActive());
  EXPECT_FALSE(StartButton()->isEnabled());
  // The earlier Start's curve, 50 / 24.576 A, stays.
  EXPECT_FLOAT_EQ(window->StepSamples().front(), 50 / 24.576f);
  EXPECT_TRUE(CommIdle());
}

TEST_F(CurrentWindowTest, ClosingWithTheDriveUnpluggedShowsOneMessageThenCloses) {
  Open();
  drive.silent = true;
  const std::size_t before = drive.requests.size();
  CloseAndWait();
  // Leaving step-test mode is tried twelve times, and the window closes anyway.
  EXPECT_EQ(RequestsSince(before), std::vector<Request>(12, Request{6, 2, 0}));
  EXPECT_EQ(notes.texts(), QStringList{QStringLiteral("Please connection and restart！")});
  EXPECT_FALSE(IsTrue(state.ToolWindowOpen));
  EXPECT_TRUE(CommIdle());
}

// ---------------------------------------------------------------------------------------
// The chart

class CurrentChartTest : public CurrentWindowTest {
 protected:
  // A Start with an amplitude of 1 A and a response at about 2 A.
  void StartOneAmp() {
    Open();
    // 49 raw is 49 / 24.576, about 1.99 A.
    drive.stepResponse.assign(200, 49);
    Fill("2000", "100", "1");
    Start();
  }
  CurrentChart* Chart() const { return window->chart(); }
  // ToPixel maps chart units to widget pixels; toPoint rounds to the nearest pixel.
  QPoint Pixel(double x, double y) const { return Chart()->ToPixel(x, y).toPoint(); }
  // The pixel row a one-pixel line at chart value y lies on.
  int Row(double y) const { return static_cast<int>(std::floor(Chart()->ToPixel(0, y).y())); }
};

TEST_F(CurrentChartTest, RedrawsTheWholeRecordingWithItsSize) {
  StartOneAmp();
  ASSERT_TRUE(test::WaitFor([&] { return Label(2) == "6.00"; }, 2000));
  EXPECT_EQ(Label(3), "199");
  const ChartScale& s = Chart()->Scale();
  // The top is three times 1 A and the height -6 runs down to -3 A; left 0 and width 199 cover the
  // 200 samples.
  EXPECT_EQ(s.top, 3.0f);
  EXPECT_EQ(s.height, -6.0f);
  EXPECT_EQ(s.left, 0.0f);
  EXPECT_EQ(s.width, 199.0f);
  EXPECT_EQ(Chart()->Scene().curve.size(), 200u);
  // The first redraw draws one pixel wide, the later ones two.
  EXPECT_EQ(Chart()->Scene().curveWidth, 1);
  // test::Serve lets the event loop run, so the data-source timer can redraw again.
  test::Serve(150);
  EXPECT_EQ(Chart()->Scene().curveWidth, 2);
}

TEST_F(CurrentChartTest, DrawsTheCurveTheZeroLineAndTheTarget) {
  StartOneAmp();
  Chart()->Redraw();
  const QImage image = Chart()->RenderImage();
  const auto rowHas = [&](int y, QColor colour) {
    // The row must have that colour across the whole width, save five pixels at each edge.
    for (int x = 5; x < image.width() - 5; ++x)
      if (image.pixelColor(x, y) != colour) return false;
    return true;
  };
  EXPECT_TRUE(rowHas(Row(0), kStepZeroColor));
  // The target line lies at the 1 A amplitude.
  EXPECT_TRUE(rowHas(Row(1.0), kStepTargetColor));
  // The curve is drawn smooth: look for its green near the row of 49 raw (about 2 A).
  const auto curveNear = [&](int row) {
    for (int y = row - 2; y <= row + 2; ++y) {
      // The response is flat, so a column inside the plot shows the curve near the same row
      // wherever it is taken.
      const QColor c = image.pixelColor(218, y);
      if (c.green() - c.red() > 80) return true;  // green over the beige background
    }
    return false;
  };
  EXPECT_TRUE(curveNear(Row(49 / 24.576)));
  // Ten rows higher the curve must be absent, so the check cannot pass on any green at all.
  EXPECT_FALSE(curveNear(Row(49 / 24.576) - 10));
}

TEST_F(CurrentChartTest, ABoxDraggedWithTheMouseZoomsIn) {
  StartOneAmp();
  // Real mouse events go through pixels, so the view is checked only to within a sample and 0.05
  // A.
  const QPoint from = Pixel(10.4, 2.5);
  const QPoint to = Pixel(60.6, -1.0);
  QTest::mousePress(Chart(), Qt::LeftButton, {}, from);
  QTest::mouseMove(Chart(), to);
  ASSERT_TRUE(Chart()->Scene().box.has_value()) << "the box follows the mouse";
  QTest::mouseRelease(Chart(), Qt::LeftButton, {}, to);
  const StepChartView& v = Chart()->View();
  ASSERT_EQ(v.ZoomLevel, 1);
  EXPECT_NEAR(v.Left(), 10, 1);
  EXPECT_NEAR(v.Width(), 50, 1);
  EXPECT_NEAR(v.Top(), 2.5, 0.05);
  EXPECT_NEAR(v.Height(), -3.5, 0.05);
  EXPECT_EQ(Chart()->Scale().left, v.Left()) << "the new view is shown at once";
  EXPECT_EQ(Label(3), QString::number(v.Width()));
  // The right button goes back to the whole recording.
  QTest::mouseClick(Chart(), Qt::RightButton, {}, Pixel(30, 0));
  EXPECT_EQ(Chart()->View().ZoomLevel, 0);
  // The height label returns to the whole recording's 6.00.
  EXPECT_EQ(Label(2), "6.00");
}

TEST_F(CurrentChartTest, ExactBoxInChartUnits) {
  StartOneAmp();
  Chart()->ChartMouseDown(kMouseLeft, 10.4f, 2.5f);
  Chart()->ChartMouseMove(kMouseLeft, 60.6f, -1.0f);
  Chart()->ChartMouseUp(kMouseLeft, 60.6f, -1.0f);
  const StepChartView& v = Chart()->View();
  EXPECT_EQ(v.Left(), 10);
  EXPECT_EQ(v.Width(), 50);
  EXPECT_EQ(v.Top(), 2.5f);
  EXPECT_EQ(v.Height(), -3.5f);
  EXPECT_EQ(Label(2), "3.50");
  EXPECT_EQ(Label(3), "50");
}

TEST_F(CurrentChartTest, TheMouseIsIgnoredWhileTheLinkIsBusyOrBeforeTheFirstRecording) {
  Open();
  // Points in widget pixels; a drag from a to b would zoom if it were accepted.
  const QPoint a(40, 40), b(200, 150);
  QTest::mousePress(Chart(), Qt::LeftButton, {}, a);
  QTest::mouseMove(Chart(), b);
  QTest::mouseRelease(Chart(), Qt::LeftButton, {}, b);
  EXPECT_EQ(Chart()->View().ZoomLevel, 0);
  EXPECT_FALSE(Chart()->Scene().drawn) << "no recording yet: the background only";

  drive.stepResponse.assign(200, 49);
  Fill("2000", "100", "1");
  Start();
  // Marking the link busy while the window is idle shows that the chart checks the shared idle
  // flag, not its own state.
  ctx.arbiter.SetCommIdle(false);
  QTest::mousePress(Chart(), Qt::LeftButton, {}, a);
  QTest::mouseMove(Chart(), b);
  QTest::mouseRelease(Chart(), Qt::LeftButton, {}, b);
  EXPECT_EQ(Chart()->View().ZoomLevel, 0);
  ctx.arbiter.SetCommIdle(true);
}

TEST_F(CurrentChartTest, ANewStartShowsTheWholeRecordingAgain) {
  StartOneAmp();
  // A box from sample 10 to 100 and from 2 A to -2 A zooms in.
  Chart()->ChartMouseDown(kMouseLeft, 10, 2);
  Chart()->ChartMouseUp(kMouseLeft, 100, -2);
  ASSERT_EQ(Chart()->View().ZoomLevel, 1);
  Fill("2000", "100", "0.5");
  Start();
  EXPECT_EQ(Chart()->View().ZoomLevel, 0);
  // 0.5 A gives a top of 1.5 and a height of -3.
  EXPECT_EQ(Chart()->Scale().top, 1.5f);
  EXPECT_EQ(Chart()->Scale().height, -3.0f);
}

TEST_F(CurrentWindowTest, PastedAndDroppedTextObeysTheKeyFilter) {
  Open();
  // The same text goes in by paste and by drop, into each of the three boxes.
  for (auto put : {test::PasteInto, test::DropInto}) {
    for (int box : {0, 1, 2}) {
      Box(box)->clear();
      put(Box(box), QStringLiteral("-1e3 A.5"));
      // Only digits and the point are kept: "-1e3 A.5" loses '-', 'e', the blank and 'A', leaving
      // "13.5".
      EXPECT_EQ(Box(box)->text(), "13.5") << box;
    }
  }
}

}  // namespace
}  // namespace kelvara
