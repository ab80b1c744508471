// The position tuning window against the emulator over a pty.
#include "windows/position/position_window.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTabWidget>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include "app/capture_tools.h"
#include "app/link_lamp.h"
#include "chart/chart_widget.h"
#include "e2e/emulator_process.h"
#include "e2e/tool_on_emulator.h"
#include "support/event_wait.h"
#include "support/paste_drop.h"

namespace kelvara {
namespace {

using Writes = std::vector<std::pair<int, int>>;

// The fixture runs the real window against an emulator process. Helpers find widgets by object
// name and index, and switch to the tab that holds them before acting.
class PositionWindowE2E : public test::ToolOnEmulatorTest {
 protected:
  // Starts the emulator with `args`, opens the port and the window; waits for the opening
  // unless told not to.
  void Open(const QStringList& args = {}, bool waitForLoad = true) {
    ASSERT_NO_FATAL_FAILURE(Connect(args));
    tool->window->action("P_test")->trigger();
    window = static_cast<PositionTuningWindow*>(tool->window->FindChild(WindowKind::PositionTuning));
    ASSERT_NE(window, nullptr);
    if (waitForLoad) {
      // Loading is over only when the window stops loading and the link is idle; the wait allows
      // 10 s.
      ASSERT_TRUE(test::WaitFor([&] { return !window->loading() && CommIdle(); }, 10000));
    }
  }

  QLineEdit* Box(int i) const { return window->findChild<QLineEdit*>(QStringLiteral("Text1(%1)").arg(i)); }
  QPushButton* Button(int i) const {
    return window->findChild<QPushButton*>(QStringLiteral("Command1(%1)").arg(i));
  }
  QTimer* DataSource() const { return window->findChild<QTimer*>("DataSource"); }
  void ShowTab(int i) { window->findChild<QTabWidget*>("SSTab1")->setCurrentIndex(i); }
  void Press(int i) {
    // Button 1 lives on tab 0, button 0 on tab 1 and the rest on tab 2; the tab is shown so the
    // click lands on a visible button.
    ShowTab(i == 1 ? 0 : i == 0 ? 1 : 2);
    QTest::mouseClick(Button(i), Qt::LeftButton);
  }
  void Enter(int box, const QString& text) {
    // Boxes 9 and up are on the test-move tab, the rest on the parameter tab.
    ShowTab(box >= 9 ? 1 : 0);
    Box(box)->clear();
    QTest::keyClicks(Box(box), text);
    QTest::keyClick(Box(box), Qt::Key_Return);
  }
  void ChooseTraceTime(int entry) {
    window->findChild<QComboBox*>("Combo1")->setCurrentIndex(entry);
  }
  // Waits until the emulator has seen a write of `value` to `reg`.
  bool WaitForWrite(int reg, int value, int timeoutMs = 15000) {
    return test::WaitFor([&] {
      for (auto w : emulator->Writes())
        if (w == std::pair{reg, value}) return true;
      return false;
    }, timeoutMs);
  }

  QPointer<PositionTuningWindow> window;
};

TEST_F(PositionWindowE2E, OpeningReadsTheParametersInOrderThenStopsTheMove) {
  Open();
  using R = test::EmulatorProcess::Request;
  // Eight reads in register order, then a write of 0 to register 9; code 3 reads and code 6
  // writes.
  const std::vector<R> expected = {{3, 6, 1},  {3, 7, 1},  {3, 8, 1},  {3, 13, 1}, {3, 14, 1},
                                   {3, 15, 1}, {3, 18, 1}, {3, 19, 1}, {6, 9, 0}};
  EXPECT_EQ(Exchanges(), expected);
  for (int box : {0, 1, 2, 5, 6, 7, 8}) EXPECT_FALSE(Box(box)->text().isEmpty()) << box;
  // Box 8 must show the same encoder-lines value that the shared state holds.
  EXPECT_EQ(Box(8)->text().toFloat(), tool->window->state().trace.EncoderLines);
  EXPECT_EQ(tool->window->context().lamp.current(), LinkLamp::kIdleFile);
  EXPECT_EQ(window->findChild<QComboBox*>("Combo1")->currentText(), "1.2s");
  EXPECT_TRUE(Messages().isEmpty());
}

TEST_F(PositionWindowE2E, EnterClampsAndWrites) {
  Open();
  struct Case {
    int box;
    const char* typed;
    const char* shown;
    int reg, sent;
  };
  // Empty becomes 1; 0.3 stays shown but 0 is sent; 300 clamps to 255; 3 rises to 4; 70000 clamps
  // to 65535.
  const Case cases[] = {{0, "", "1", 6, 1},         {1, "0.3", "0.3", 7, 0},
                        {5, "300", "255", 14, 255}, {8, "3", "4", 19, 4},
                        {7, "70000", "65535", 18, 65535}};
  for (const Case& c : cases) {
    Enter(c.box, QString::fromLatin1(c.typed));
    EXPECT_EQ(Box(c.box)->text(), QString::fromLatin1(c.shown)) << c.box;
    EXPECT_TRUE(WaitForWrite(c.reg, c.sent)) << c.box;
  }
  // The shared state follows what was sent for encoder lines, but ParamShadow keeps the fractional
  // Ki.
  EXPECT_EQ(tool->window->state().trace.EncoderLines, 4.0f);
  EXPECT_FLOAT_EQ(tool->window->state().ParamShadow[1], 0.3f);
  // The key filter: no letter, sign or space reaches a box; Enter in a move box sends nothing.
  Box(0)->clear();
  // Letters, the minus sign and the space are dropped as typed, leaving "12.5".
  QTest::keyClicks(Box(0), "a-1 2.5x");
  EXPECT_EQ(Box(0)->text(), "12.5");
  const auto before = emulator->Requests().size();
  Enter(9, "1000");
  // Serving events for 200 ms gives any request from Enter in box 9 time to reach the emulator.
  test::Serve(200);
  EXPECT_EQ(emulator->Requests().size(), before);
  EXPECT_TRUE(Messages().isEmpty());
}

TEST_F(PositionWindowE2E, StartWritesTheProfileCapturesAndDraws) {
  Open();
  ChooseTraceTime(0);  // 100 ms: one trace lasts 100 ms
  // The opening exchanges are counted so they can be cut off before the start sequence is checked.
  const auto opening = Exchanges().size();
  Press(1);
  // While running, buttons 0 and 2 both offer Stop and the move boxes lock.
  EXPECT_EQ(Button(0)->text(), "Stop?");
  EXPECT_EQ(Button(2)->text(), "Stop?");
  EXPECT_FALSE(Box(9)->isEnabled());
  ASSERT_TRUE(test::WaitFor([&] { return CommIdle() && DataSource()->isActive(); }, 20000))
      << Messages().join('|').toStdString();

  auto requests = Exchanges();
  requests.erase(requests.begin(), requests.begin() + static_cast<long>(opening));
  // Writes in order; no gain register appears because the gain boxes were not changed since
  // loading.
  const Writes expectedWrites = {{22, 3333}, {21, 10}, {23, 0}, {24, 40000}, {27, 100},
                                 {25, 32767}, {26, 1},  {17, 145}, {20, 200}, {9, 2}};
  Writes writes;
  std::size_t firstRead = requests.size();
  // Collects the writes in order and notes the index of the first read; the first read must poll
  // register 28.
  for (std::size_t i = 0; i < requests.size(); ++i) {
    if (requests[i].code == 6) writes.emplace_back(requests[i].reg, requests[i].value);
    else if (firstRead == requests.size()) firstRead = i;
  }
  EXPECT_EQ(writes, expectedWrites) << "no gain is written when the boxes are unchanged";
  ASSERT_LT(firstRead, requests.size());
  EXPECT_EQ(requests[firstRead], (test::EmulatorProcess::Request{3, 28, 1}));
  // The sequence ends with the trace read from register 20.
  EXPECT_EQ(requests.back(), (test::EmulatorProcess::Request{3, 20, 600}));

  const ChartScene& scene = window->chart()->Scene();
  // Three curves follow the ticked boxes, each with 200 points; p_ref is simulated into the trace
  // even while unticked.
  ASSERT_EQ(scene.curves.size(), 3u) << "p_err, v_bak and i_bak as the boxes say";
  for (const auto& curve : scene.curves) EXPECT_EQ(curve.points.size(), 200u);
  EXPECT_EQ(tool->window->state().trace.ChannelData[kPRef].size(), 200u);
  EXPECT_EQ(tool->window->context().lamp.current(), LinkLamp::kIdleFile);

  // Ticking p_ref shows the simulated reference at once, from the same trace.
  ShowTab(2);
  QTest::mouseClick(window->findChild<QCheckBox*>("Check1(8)"), Qt::LeftButton);
  // Ticking p_ref adds its curve at once without a new exchange.
  EXPECT_EQ(window->chart()->Scene().curves.size(), 4u);

  // A tick catches a new trace: another arm, status poll and read.
  const auto reads = [&] {
    int n = 0;
    for (const auto& r : Exchanges()) n += (r.code == 3 && r.reg == 20);
    return n;
  };
  ASSERT_EQ(reads(), 1);
  ASSERT_TRUE(test::WaitFor([&] { return reads() == 2; }, 15000));
  EXPECT_TRUE(test::WaitFor([&] { return CommIdle(); }, 5000));
  EXPECT_EQ(window->chart()->Scene().curves.size(), 4u);
  EXPECT_TRUE(Messages().isEmpty()) << Messages().join('|').toStdString();

  // Stop: buttons at once, then register 9 gets 0.
  Press(0);
  EXPECT_EQ(Button(1)->text(), "Start?");
  EXPECT_FALSE(DataSource()->isActive());
  // The buttons change at once, but the write of 0 to register 9 follows over the link.
  EXPECT_TRUE(WaitForWrite(9, 0));
}

TEST_F(PositionWindowE2E, StopDuringTheStartSequenceTakesEffectAtOnce) {
  Open();
  Press(1);
  // Waiting for the first profile write makes the stop land in the middle of the start sequence.
  ASSERT_TRUE(WaitForWrite(22, 3333));
  Press(1);  // "Stop?"
  // All three buttons revert at once, and box 9 and the trace-time combo are enabled again.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Button(i)->text(), "Start?");
  EXPECT_TRUE(Box(9)->isEnabled());
  EXPECT_TRUE(window->findChild<QComboBox*>("Combo1")->isEnabled());
  ASSERT_TRUE(test::WaitFor([&] { return CommIdle(); }, 10000));
  // Serving 300 ms more lets any late write show up before the writes are counted.
  test::Serve(300);
  int stops = 0;
  bool started = false;
  for (auto w : ExchangedWrites()) {
    stops += w == std::pair{9, 0};
    started |= w == std::pair{9, 2};
  }
  EXPECT_EQ(stops, 3) << "the opening's, the stop sequence's and the stop check's";
  // The start write of 2 to register 9 never goes out.
  EXPECT_FALSE(started);
  EXPECT_FALSE(DataSource()->isActive());
  EXPECT_TRUE(Messages().isEmpty());
}

TEST_F(PositionWindowE2E, StopDuringATickTakesEffectAndTheTickFinishes) {
  Open();
  ChooseTraceTime(0);
  Press(1);
  ASSERT_TRUE(test::WaitFor([&] { return CommIdle() && DataSource()->isActive(); }, 20000));
  const auto arms = [&] {
    int n = 0;
    for (auto w : ExchangedWrites()) n += w == std::pair{20, 200};
    return n;
  };
  // The start sequence writes 200 to register 20 once, so a second such write means the first tick
  // has armed.
  ASSERT_TRUE(test::WaitFor([&] { return arms() == 2; }, 15000)) << "the first tick arms";
  Press(1);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Button(i)->text(), "Start?");
  EXPECT_FALSE(DataSource()->isActive());
  // Start stays disabled until the running tick finishes its exchanges.
  EXPECT_FALSE(Button(1)->isEnabled()) << "no new start while the tick winds down";
  ASSERT_TRUE(WaitForWrite(9, 0));
  ASSERT_TRUE(test::WaitFor([&] { return CommIdle() && Button(1)->isEnabled(); }, 10000));
  int traceReads = 0;
  for (const auto& r : Exchanges()) traceReads += r.code == 3 && r.reg == 20;
  // Two trace reads, one from the start and one from the tick: the tick was not cut short.
  EXPECT_EQ(traceReads, 2) << "the tick completed its capture";
  EXPECT_TRUE(Messages().isEmpty()) << Messages().join('|').toStdString();
}

TEST_F(PositionWindowE2E, InvalidEntryHoldsUntilStop) {
  Open();
  ShowTab(1);
  Box(9)->setText("0");
  // A v_top of 0 is rejected; the message appears and the box is reset to 1.
  Press(0);
  ASSERT_TRUE(test::WaitFor([&] { return !Messages().isEmpty(); }, 5000));
  EXPECT_EQ(Messages(), QStringList{"Please insert suitable v_top!"});
  EXPECT_EQ(tool->recorder->shown[0].title, "Prompt!");
  EXPECT_EQ(Box(9)->text(), "1");
  test::Serve(200);
  // The window stays in the running state with nothing sent: Stop is offered, box 10 is locked and
  // the link stays busy.
  EXPECT_EQ(Button(0)->text(), "Stop?");
  EXPECT_FALSE(Box(10)->isEnabled());
  EXPECT_FALSE(CommIdle());
  for (auto w : emulator->Writes()) EXPECT_NE(w, (std::pair{9, 2}));
  // Closing is refused while held.
  QPointer<QWidget> sub = window->parentWidget();  // the window's frame in the workspace
  EXPECT_FALSE(sub->close());
  Press(0);
  // Pressing Stop releases the hold; the last write sets register 9 to 0, after which closing
  // succeeds and both open flags clear.
  EXPECT_EQ(Button(0)->text(), "Start?");
  ASSERT_TRUE(test::WaitFor([&] { return CommIdle(); }, 5000));
  EXPECT_EQ(ExchangedWrites().back(), (std::pair{9, 0}));
  EXPECT_TRUE(sub->close());
  EXPECT_FALSE(IsTrue(tool->window->state().ToolWindowOpen));
  EXPECT_FALSE(IsTrue(tool->window->state().WinOpen[kSlotPositionTuning]));
}

TEST_F(PositionWindowE2E, SilentDriveAtOpening) {
  // No load wait, since a silent drive never lets the opening finish.
  Open({"--silent"}, false);
  ASSERT_TRUE(test::WaitFor([&] { return !Messages().isEmpty(); }, 10000));
  EXPECT_EQ(Messages(), QStringList{QString::fromUtf8("Please connection and restart！")});
  EXPECT_EQ(tool->recorder->shown[0].title, QString::fromUtf8("Com Error！"));
  emulator->WaitForRequests(12);
  const auto requests = emulator->Requests();
  // Exactly 12 attempts, each repeating the first read of register 6; no later register is tried.
  EXPECT_EQ(requests.size(), 12u);
  for (const auto& r : requests) EXPECT_EQ(r, (test::EmulatorProcess::Request{3, 6, 1}));
  // The window is disabled with empty boxes, and the lamp is back to idle.
  EXPECT_FALSE(window->isEnabled());
  for (int box : {0, 1, 2, 5, 6, 7, 8}) EXPECT_TRUE(Box(box)->text().isEmpty()) << box;
  EXPECT_EQ(tool->window->context().lamp.current(), LinkLamp::kIdleFile);
  // Dead: the other tool windows stay shut out until it is closed, which now works.
  tool->recorder->shown.clear();
  // Another tool window is refused while this one is still open.
  tool->window->action("ErrCheck")->trigger();
  EXPECT_EQ(Messages(), QStringList{"Please shut down the other window first!"});
  EXPECT_TRUE(window->parentWidget()->close());
}

TEST_F(PositionWindowE2E, CaptureThatNeverCompletes) {
  Open({"--capture-never-completes"});
  ChooseTraceTime(0);
  Press(1);
  ASSERT_TRUE(test::WaitFor([&] { return !Messages().isEmpty(); }, 20000));
  EXPECT_EQ(Messages(), QStringList{"Receive figure data failed!"});
  int polls = 0;
  for (const auto& r : Exchanges()) polls += r.code == 3 && r.reg == 28;
  // The status register is polled 17 times before the capture is abandoned.
  EXPECT_EQ(polls, 17);
  // After the failure the window is disabled, the link is idle and the timer is stopped.
  EXPECT_FALSE(window->isEnabled());
  EXPECT_TRUE(CommIdle());
  EXPECT_FALSE(DataSource()->isActive());
}

TEST_F(PositionWindowE2E, PastedAndDroppedTextObeysTheKeyFilter) {
  Open();
  struct Case {
    const char* how;
    void (*put)(QLineEdit*, const QString&);
  };
  // Paste and drop into boxes on both tabs; "-5 abc.2\t+" must become "5.2".
  for (const Case& c : {Case{"paste", test::PasteInto}, Case{"drop", test::DropInto}}) {
    for (int box : {0, 8, 9, 11}) {
      ShowTab(box >= 9 ? 1 : 0);
      Box(box)->clear();
      c.put(Box(box), QStringLiteral("-5 abc.2\t+"));
      EXPECT_EQ(Box(box)->text(), "5.2") << c.how << " into box " << box;
    }
  }
  // Text already in the box stays; only what arrives is filtered.
  ShowTab(0);
  Box(0)->setText("12");
  test::PasteInto(Box(0), QStringLiteral("x3"));
  // "12" followed by the pasted "x3" gives "123".
  EXPECT_EQ(Box(0)->text(), "123");
}

// Two captures with different gains: the chart keeps the first as a ghost behind the second,
// the figures show their change, and the capture on screen exports and reads back.
TEST_F(PositionWindowE2E, SecondCaptureShowsTheFirstAsGhostAndTheFiguresChange) {
  Open();
  auto* chart = window->findChild<ChartWidget*>("Picture1");
  auto* tools = window->findChild<CaptureTools*>();
  ASSERT_NE(tools, nullptr);
  int captures = 0;
  // CaptureShown is counted so each run can wait for a new capture on screen.
  QObject::connect(chart, &ChartWidget::CaptureShown, [&] { ++captures; });
  // Each run enters Kp, waits for idle, starts and waits for a new capture, then stops and waits
  // for Start to return enabled.
  auto runOnce = [&](const char* kp) {
    Enter(0, QString::fromLatin1(kp));
    ASSERT_TRUE(test::WaitFor([&] { return CommIdle() && Button(1)->isEnabled(); }, 15000));
    const int before = captures;
    Press(1);
    ASSERT_TRUE(test::WaitFor([&] { return captures > before && CommIdle(); }, 30000))
        << Messages().join('|').toStdString() << " captures " << captures << " button " << Button(1)->text().toStdString()
        << " writes " << emulator->Writes().size();
    Press(1);  // "Stop?"
    ASSERT_TRUE(test::WaitFor(
        [&] { return CommIdle() && Button(1)->text() == "Start?" && Button(1)->isEnabled(); }, 15000));
  };
  ASSERT_NO_FATAL_FAILURE(runOnce("300"));
  // After one capture there is nothing to ghost; the second run with another Kp provides one.
  EXPECT_FALSE(chart->hasGhost());
  const QStringList first = tools->FigureTextsShown();
  ASSERT_NO_FATAL_FAILURE(runOnce("20"));
  ASSERT_TRUE(chart->hasGhost());
  EXPECT_FALSE(chart->Scene().ghost.empty());
  const QStringList second = tools->FigureTextsShown();
  EXPECT_NE(first, second);
  // The second figures must carry an up or down marker for their change from the first.
  EXPECT_TRUE(second.join('\n').contains(QString::fromUtf8("▲")) || second.join('\n').contains(QString::fromUtf8("▼")))
      << second.join(" | ").toStdString();

  // Ctrl+G hides the ghost and shows it again.
  QApplication::setActiveWindow(tool->window.get());
  ShowTab(0);
  Box(0)->setFocus();
  QTest::keyClick(Box(0), Qt::Key_G, Qt::ControlModifier);
  EXPECT_FALSE(chart->ghostShown());
  EXPECT_TRUE(chart->Scene().ghost.empty());
  QTest::keyClick(Box(0), Qt::Key_G, Qt::ControlModifier);
  EXPECT_FALSE(chart->Scene().ghost.empty());

  // Export: the CSV reads back with the samples on screen, the PNG at twice the density.
  QTemporaryDir dir;
  const QString csv = dir.filePath("capture.csv");
  // nullopt means the export succeeded; otherwise it carries the error text.
  ASSERT_EQ(tools->ExportCsv(csv), std::nullopt);
  QFile file(csv);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const CaptureReadResult read = ReadCaptureCsv(file.readAll());
  ASSERT_TRUE(read.record) << read.error.toStdString();
  const TraceState& shown = chart->ShownCapture();
  ASSERT_EQ(read.record->channels.size(), 4u);
  for (const CaptureChannel& c : read.record->channels) {
    // Names other than p_err, v_bak and i_bak map to p_ref.
    const Channel ch = c.name == "p_err" ? kPErr : c.name == "v_bak" ? kVBak : c.name == "i_bak" ? kIBak : kPRef;
    ASSERT_EQ(c.samples.size(), static_cast<std::size_t>(shown.TraceLen)) << c.name.toStdString();
    // Written to a tenth of each channel's step.
    const double step = ChannelResolution(shown, ch);
    ASSERT_GT(step, 0) << c.name.toStdString();
    for (std::size_t i = 0; i < c.samples.size(); ++i) {
      // A tenth of a step rounds by up to half of that, so the tolerance is step / 20 plus a 1e-6
      // relative margin; a step of 0.5 allows 0.025.
      ASSERT_NEAR(c.samples[i], shown.ChannelData[ch][i], step / 20 + std::abs(shown.ChannelData[ch][i]) * 1e-6)
          << c.name.toStdString() << " " << i;
    }
  }
  // File figures equal the first shown figure texts with the two-space change marker and
  // everything after it removed.
  EXPECT_EQ(read.record->figures, QStringList(second.mid(0, read.record->figures.size())).replaceInStrings(QRegularExpression("  [▲▼=].*$"), QString()));
  const QString png = dir.filePath("chart.png");
  ASSERT_EQ(tools->ExportPng(png), std::nullopt);
  // The PNG is written at twice the widget's pixel size.
  EXPECT_EQ(QImage(png).size(), chart->size() * 2);
  // A write that cannot succeed says why and leaves nothing behind.
  const auto failed = tools->ExportCsv(dir.filePath("no-such-folder/capture.csv"));
  ASSERT_TRUE(failed.has_value());
  EXPECT_FALSE(failed->isEmpty());
  EXPECT_FALSE(QFileInfo::exists(dir.filePath("no-such-folder")));
}

}  // namespace
}  // namespace kelvara
