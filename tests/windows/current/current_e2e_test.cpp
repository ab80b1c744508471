// The current tuning window against the emulator over a pty, reached as a service engineer
// reaches it: the hidden "CurrentLoop" command and the access code.
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QFile>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <cmath>

#include <gtest/gtest.h>

#include "app/capture_tools.h"
#include "e2e/emulator_process.h"
#include "e2e/tool_on_emulator.h"
#include "support/event_wait.h"
#include "support/qt_print.h"
#include "trace/capture_csv.h"
#include "trace/figure_text.h"
#include "trace/step_figures.h"
#include "windows/auxiliary/access_gate_window.h"
#include "windows/current/current_chart.h"
#include "windows/current/current_tuning_window.h"

namespace kelvara {
namespace {

using Writes = std::vector<std::pair<int, int>>;
using Request = test::EmulatorProcess::Request;

// The factory code of the KTR425 service tools.
const QString kFactoryCode = QStringLiteral("907318");

class CurrentWindowE2E : public test::ToolOnEmulatorTest {
 protected:
  // Null once the gate has closed, or if the child found is not an AccessGateWindow.
  AccessGateWindow* Gate() const {
    return dynamic_cast<AccessGateWindow*>(tool->window->FindChild(WindowKind::AccessGate));
  }
  // "CurrentLoop", the code, Enter; waits for the gate's answer.
  void EnterCode(const QString& code) {
    // "I_test" is the hidden action that opens the access gate.
    tool->window->action("I_test")->trigger();
    QPointer<AccessGateWindow> gate = Gate();
    ASSERT_NE(gate, nullptr);
    auto* box = gate->findChild<QLineEdit*>("Text1");
    QTest::keyClicks(box, code);
    QTest::keyClick(box, Qt::Key_Return);
    // A right code deletes the gate, so the QPointer turning null also ends the wait.
    ASSERT_TRUE(test::WaitFor([&] { return !gate || !gate->checking(); }, 10000));
  }
  // Connects and opens the window with the right code; waits for its opening unless told not.
  void Open(const QStringList& args = {}, bool waitForLoad = true) {
    ASSERT_NO_FATAL_FAILURE(Connect(args));
    ASSERT_NO_FATAL_FAILURE(EnterCode(kFactoryCode));
    // The tuning window is looked up at once: it exists as soon as the gate accepts, before its
    // opening reads end.
    window = dynamic_cast<CurrentTuningWindow*>(tool->window->FindChild(WindowKind::CurrentTuning));
    ASSERT_NE(window, nullptr);
    // The unplugged-drive test skips this wait, since its opening ends only after retries and a
    // message.
    if (waitForLoad) {
      ASSERT_TRUE(test::WaitFor([&] { return !window->running(); }, 10000));
    }
  }

  QLineEdit* Box(int i) const { return window->findChild<QLineEdit*>(QStringLiteral("Text1(%1)").arg(i)); }
  QString Label(int i) const { return window->findChild<QLabel*>(QStringLiteral("Label3(%1)").arg(i))->text(); }
  void Fill(const char* kp, const char* ki, const char* amps) {
    Box(0)->setText(QString::fromLatin1(kp));
    Box(1)->setText(QString::fromLatin1(ki));
    Box(2)->setText(QString::fromLatin1(amps));
  }
  void Start() {
    QTest::mouseClick(window->findChild<QPushButton*>("Command1"), Qt::LeftButton);
    ASSERT_TRUE(test::WaitFor([&] { return !window->running(); }, 10000));
  }
  void Enter(int box, const char* text) {
    Box(box)->clear();
    QTest::keyClicks(Box(box), QString::fromLatin1(text));
    QTest::keyClick(Box(box), Qt::Key_Return);
    ASSERT_TRUE(test::WaitFor([&] { return !window->running(); }, 10000));
  }
  Writes WritesSince(std::size_t from) const {
    const Writes all = ExchangedWrites();
    // from is clamped to the size, so a count larger than the list gives an empty result instead
    // of an iterator past the end.
    return {all.begin() + static_cast<long>(std::min(from, all.size())), all.end()};
  }

  QPointer<CurrentTuningWindow> window;
};

TEST_F(CurrentWindowE2E, TheRightCodeOpensTheWindowWhichReadsTheGains) {
  Open();
  // Only the gate's acceptance is shown; the opening reads raise no message.
  EXPECT_EQ(Messages(), QStringList{QStringLiteral("密码正确！")});
  EXPECT_TRUE(test::WaitFor([&] { return Gate() == nullptr; }, 2000)) << "the gate has closed";
  // The opening reads register 0 then register 1, one register each, and sends nothing else.
  EXPECT_EQ(Exchanges(), (std::vector<Request>{{3, 0, 1}, {3, 1, 1}}));
  // 2000 and 100 are the gains the emulator starts with.
  EXPECT_EQ(Box(0)->text(), "2000");
  EXPECT_EQ(Box(1)->text(), "100");
  EXPECT_TRUE(IsTrue(tool->window->state().WinOpen[kSlotCurrentTuning]));
  EXPECT_TRUE(CommIdle());
}

TEST_F(CurrentWindowE2E, AWrongCodeOrATrailingBlankIsRefused) {
  Connect();
  // A trailing blank is not stripped: the code must match exactly.
  for (const QString& code : {QStringLiteral("123456"), kFactoryCode + QLatin1Char(' ')}) {
    // Messages are cleared each round so each refusal is checked on its own.
    tool->recorder->shown.clear();
    EnterCode(code);
    EXPECT_EQ(Messages(), QStringList{QStringLiteral("密码错误！")}) << code.toStdString();
    ASSERT_NE(Gate(), nullptr);
    // A refused code empties the box and leaves it editable for another try.
    EXPECT_EQ(Gate()->findChild<QLineEdit*>("Text1")->text(), "");
    EXPECT_TRUE(Gate()->findChild<QLineEdit*>("Text1")->isEnabled());
  }
  EXPECT_EQ(tool->window->FindChild(WindowKind::CurrentTuning), nullptr);
  // The gate checks the code without the link: no request reaches the emulator.
  EXPECT_TRUE(emulator->Requests().empty());
}

TEST_F(CurrentWindowE2E, TheRightCodeWhileAnotherToolWindowIsOpen) {
  Connect();
  // "P_test" opens another tool window, which takes the link; the wait lets its opening finish.
  tool->window->action("P_test")->trigger();
  ASSERT_TRUE(test::WaitFor([&] { return CommIdle(); }, 10000));
  EnterCode(kFactoryCode);
  // The code is accepted first, then the tuning window refuses to open while the other tool window
  // is open.
  EXPECT_EQ(Messages(), (QStringList{QStringLiteral("密码正确！"), "Please shut down the other window first!"}));
  EXPECT_TRUE(test::WaitFor([&] { return Gate() == nullptr; }, 2000)) << "the gate has closed";
  EXPECT_EQ(tool->window->FindChild(WindowKind::CurrentTuning), nullptr);
}

TEST_F(CurrentWindowE2E, ClampsOnStartAndOnEnter) {
  Open();
  struct StartCase {
    const char *kp, *ki, *amps;
    Writes writes;
  };
  // Kp 0 clamps to 1 and Ki 0 stays 0 on Start; 7.5 A clamps to 5 A and goes to register 4 as 123,
  // and register 2 gets 1. 70000 clamps to 65535 for both gains, and 0.5 A goes as 12. Both
  // amplitudes match amps × 24.576 rounded: 122.88 gives 123, 12.288 gives 12.
  const StartCase starts[] = {
      {"0", "0", "7.5", {{0, 1}, {1, 0}, {4, 123}, {2, 1}}},
      {"70000", "70000", "0.5", {{0, 65535}, {1, 65535}, {4, 12}, {2, 1}}},
  };
  for (const StartCase& c : starts) {
    const std::size_t before = ExchangedWrites().size();
    Fill(c.kp, c.ki, c.amps);
    Start();
    EXPECT_EQ(WritesSince(before), c.writes) << c.kp << " " << c.ki << " " << c.amps;
    // Each Start ends by reading the 200-sample response, code 3 from register 5.
    EXPECT_EQ(Exchanges().back(), (Request{3, 5, 200}));
  }
  EXPECT_EQ(Box(2)->text(), "0.5");
  // The step top is three times the last amplitude: 0.5 A gives 1.5.
  EXPECT_EQ(window->StepTop(), 1.5f);

  struct EnterCase {
    int box;
    const char *typed, *shown;
    Writes writes;
  };
  // On Enter both gains have a lower bound of 1 and Kp an upper bound of 65535; the amplitude box
  // clamps 7.5 to 5 but sends nothing.
  const EnterCase enters[] = {
      {0, "0", "1", {{0, 1}}},
      {1, "0", "1", {{1, 1}}},
      {0, "70000", "65535", {{0, 65535}}},
      {2, "7.5", "5", {}},
  };
  for (const EnterCase& c : enters) {
    const std::size_t before = ExchangedWrites().size();
    Enter(c.box, c.typed);
    EXPECT_EQ(Box(c.box)->text(), QString::fromLatin1(c.shown)) << c.box << " " << c.typed;
    EXPECT_EQ(WritesSince(before), c.writes) << c.box << " " << c.typed;
  }
  // Only the gate's message was shown; no clamp raised one.
  EXPECT_EQ(Messages().size(), 1) << Messages().join('|').toStdString();
  ExpectNoWarningsButRetries();
}

TEST_F(CurrentWindowE2E, TheResponseIsDrawnWithItsSizeAndZooms) {
  Open();
  Fill("2000", "100", "1");
  Start();
  // The height label reads 6.00 for a 1 A step, whose view runs from 3 A down to -3 A.
  ASSERT_TRUE(test::WaitFor([&] { return Label(2) == "6.00"; }, 2000));
  // 200 samples span indexes 0 to 199, hence a width of 199.
  EXPECT_EQ(Label(3), "199");
  ASSERT_EQ(window->StepSamples().size(), 200u);
  const float peak = *std::max_element(window->StepSamples().begin(), window->StepSamples().end());
  EXPECT_GT(peak, 0.5f) << "the drive's current follows a 1 A step";
  EXPECT_LT(peak, 3.0f);

  CurrentChart* chart = window->chart();
  // The chart-unit entry points skip pixel rounding, so the result can be checked exactly.
  chart->ChartMouseDown(kMouseLeft, 10.4f, 2.5f);
  chart->ChartMouseMove(kMouseLeft, 60.6f, -1.0f);
  chart->ChartMouseUp(kMouseLeft, 60.6f, -1.0f);
  const StepChartView& v = chart->View();
  EXPECT_EQ(v.ZoomLevel, 1);
  // x becomes whole samples, so 10.4 to 60.6 gives left 10 and width 50; y is kept as given, so
  // top 2.5 and height -1.0 - 2.5 = -3.5.
  EXPECT_EQ(v.Left(), 10);
  EXPECT_EQ(v.Width(), 50);
  EXPECT_EQ(v.Top(), 2.5f);
  EXPECT_EQ(v.Height(), -3.5f);
  // The labels follow the zoomed view only after a redraw, hence the wait.
  ASSERT_TRUE(test::WaitFor([&] { return Label(2) == "3.50"; }, 2000));
  EXPECT_EQ(Label(3), "50");
}

// Two steps of different amplitude: the figures beside the chart, the ghost and the exported
// CSV each describe the step on screen, never the one before it.
TEST_F(CurrentWindowE2E, FiguresGhostAndExportDescribeTheStepOnScreen) {
  Open();
  auto* tools = window->findChild<CaptureTools*>();
  ASSERT_NE(tools, nullptr);
  QTemporaryDir dir;
  std::vector<float> before;
  // Two amplitudes in turn, so the second step can be checked against a ghost of the first.
  for (const char* amps : {"2", "3"}) {
    SCOPED_TRACE(amps);
    Fill("2000", "100", amps);
    Start();
    const std::vector<float> samples = window->StepSamples();
    ASSERT_EQ(samples.size(), 200u);
    CurrentStepCapture capture;
    capture.samples = samples;
    // The figures are computed here from the same samples and commanded amplitude, apart from what
    // the window shows.
    capture.targetAmps = CommandedStepAmps(window->values().ITest);
    capture.limits = CurrentStepLimits();
    const CurrentStepFigures figures = ComputeCurrentStepFigures(capture);
    ASSERT_TRUE(figures.steadyStateErrorPct);
    EXPECT_LT(std::abs(*figures.steadyStateErrorPct), 10.0) << "the drive's current settles at its target";
    const QStringList expected = FigureTexts(CurrentStepFigureLines(figures));
    const QStringList shown =
        tools->FigureTextsShown().replaceInStrings(QRegularExpression(QStringLiteral("  [▲▼=].*$")), QString());
    // The shown list may hold more lines than the figures; only its first lines are compared.
    EXPECT_EQ(shown.mid(0, expected.size()), expected);
    EXPECT_EQ(window->chart()->Shown(), samples);
    // The ghost is the previous step's samples, and empty for the first step.
    EXPECT_EQ(window->chart()->Ghost(), before);

    const QString path = dir.filePath(QStringLiteral("step-%1.csv").arg(QString::fromLatin1(amps)));
    // ExportCsv returns no error when the file was written.
    ASSERT_EQ(tools->ExportCsv(path), std::nullopt);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const CaptureReadResult read = ReadCaptureCsv(file.readAll());
    ASSERT_TRUE(read.record) << read.error.toStdString();
    // The exported parameters hold ITest as typed, so the file names the amplitude of the step on
    // screen.
    EXPECT_TRUE(read.record->parameters.contains({QStringLiteral("ITest"), QString::fromLatin1(amps)}));
    EXPECT_EQ(read.record->figures, expected);
    ASSERT_EQ(read.record->channels.size(), 1u);
    const std::vector<float>& exported = read.record->channels[0].samples;
    ASSERT_EQ(exported.size(), samples.size());
    for (std::size_t k = 0; k < samples.size(); ++k) {
      // Each exported sample may differ from the shown one by at most a twentieth of the current
      // resolution.
      ASSERT_NEAR(exported[k], samples[k], kCurrentResolutionAmps / 20) << k;
    }
    before = samples;
  }
}

TEST_F(CurrentWindowE2E, ClosingWithTheDriveUnplugged) {
  // The emulator answers nothing, and the opening is not waited for, since it ends only after its
  // retries.
  Open({"--silent"}, false);
  // The opening gives up first, after 12 reads of Kp.
  ASSERT_TRUE(test::WaitFor([&] { return Messages().size() == 2; }, 10000));
  ASSERT_TRUE(test::WaitFor([&] { return !window->running(); }, 5000));
  EXPECT_EQ(Messages().last(), QStringLiteral("Please connection and restart！"));
  // After the failed opening the window is disabled.
  EXPECT_FALSE(window->isEnabled());
  tool->recorder->shown.clear();
  // The twelve unanswered Kp reads of the opening.
  emulator->WaitForRequests(12);  // the opening's
  const std::size_t before = emulator->Requests().size();

  QPointer<QWidget> frame = window->parentWidget();
  // Closing still tries to leave step-test mode: twelve writes of 0 to register 2, one message,
  // then the window goes.
  frame->close();
  ASSERT_TRUE(test::WaitFor([&] { return frame.isNull(); }, 10000)) << "the window closes";
  EXPECT_EQ(Messages(), QStringList{QStringLiteral("Please connection and restart！")});
  EXPECT_EQ(tool->recorder->shown[0].title, QStringLiteral("Com Error！"));
  emulator->WaitForRequests(before + 12);
  const auto requests = emulator->Requests();
  EXPECT_EQ(std::vector<Request>(requests.begin() + static_cast<long>(before), requests.end()),
            std::vector<Request>(12, Request{6, 2, 0}));
  // The tool-window flag is cleared even though the write failed.
  EXPECT_FALSE(IsTrue(tool->window->state().ToolWindowOpen));
}

TEST_F(CurrentWindowE2E, ClosingLeavesTheStepTestMode) {
  Open();
  Fill("2000", "100", "1");
  Start();
  QPointer<QWidget> frame = window->parentWidget();
  frame->close();
  ASSERT_TRUE(test::WaitFor([&] { return frame.isNull(); }, 5000));
  // The last write sets register 2 to 0, which leaves step-test mode.
  EXPECT_EQ(ExchangedWrites().back(), (std::pair{2, 0}));
  EXPECT_FALSE(IsTrue(tool->window->state().ToolWindowOpen));
  EXPECT_EQ(Messages(), QStringList{QStringLiteral("密码正确！")});
}

}  // namespace
}  // namespace kelvara
