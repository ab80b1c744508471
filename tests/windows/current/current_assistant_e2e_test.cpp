// The current tuning window's assistant against the emulator over a pty, on more than one
// emulated winding: Suggest…, Apply and verify, Revert and a click on a line of the tries.
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include <gtest/gtest.h>

#include "e2e/emulator_process.h"
#include "e2e/tool_on_emulator.h"
#include "drive/registers.h"
#include "support/event_wait.h"
#include "support/qt_print.h"
#include "windows/auxiliary/access_gate_window.h"
#include "windows/current/current_assistant.h"
#include "windows/current/current_chart.h"
#include "windows/current/current_tuning_window.h"
#include "windows/tuning/tries_view.h"

namespace kelvara {
namespace {

// The access code the gate accepts; the tuning window opens only behind it.
const QString kFactoryCode = QStringLiteral("907318");

// The parameter is the emulator's motor name, passed as --motor, so every test runs once per
// emulated winding.
class CurrentAssistantE2E : public test::ToolOnEmulatorTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void Open() {
    ASSERT_NO_FATAL_FAILURE(Connect({QStringLiteral("--motor"), QString::fromLatin1(GetParam())}));
    // The hidden "I_test" action opens the access gate; the tuning window appears only after the
    // code is entered there.
    tool->window->action("I_test")->trigger();
    // A QPointer because the gate deletes itself after a right code; a raw pointer would dangle.
    QPointer<AccessGateWindow> gate =
        dynamic_cast<AccessGateWindow*>(tool->window->FindChild(WindowKind::AccessGate));
    ASSERT_NE(gate, nullptr);
    auto* box = gate->findChild<QLineEdit*>("Text1");
    QTest::keyClicks(box, kFactoryCode);
    QTest::keyClick(box, Qt::Key_Return);
    // The tuning window is created only after the gate's check, so the test polls for it for up to
    // ten seconds.
    ASSERT_TRUE(test::WaitFor([&] { return tool->window->FindChild(WindowKind::CurrentTuning) != nullptr; }, 10000));
    window = dynamic_cast<CurrentTuningWindow*>(tool->window->FindChild(WindowKind::CurrentTuning));
    ASSERT_NE(window, nullptr);
    // The window reads the gains as it opens; Suggest is enabled only once that has ended.
    ASSERT_TRUE(test::WaitFor([&] { return !window->running() && Button("AssistSuggest")->isEnabled(); }, 10000));
  }
  QPushButton* Button(const char* name) const { return window->findChild<QPushButton*>(name); }
  QLineEdit* Box(int i) const { return window->findChild<QLineEdit*>(QStringLiteral("Text1(%1)").arg(i)); }
  QWidget* Panel() const { return window->assistant()->panel(); }
  QString PanelText(const char* label) const { return Panel()->findChild<QLabel*>(label)->text(); }
  void Click(const char* name) {
    QPushButton* b = Button(name);
    ASSERT_TRUE(b->isEnabled()) << name;
    QTest::mouseClick(b, Qt::LeftButton);
    // Sixty seconds leaves room for a Suggest or Apply that records and fits a step; both the
    // assistant and the window's own sequence must have ended.
    ASSERT_TRUE(test::WaitFor([&] { return !window->assistant()->busy() && !window->running(); }, 60000)) << name;
  }
  // The value the drive was last sent for a register (what it holds: nothing else writes it).
  std::optional<int> LastWrite(int reg) const {
    // Later writes overwrite earlier ones, so the result is the latest value written to reg, or
    // empty if nothing was written to it.
    std::optional<int> v;
    for (const auto& [r, value] : ExchangedWrites())
      if (r == reg) v = value;
    return v;
  }
  void ExpectDriveHolds(int kp, int ki) const {
    EXPECT_EQ(LastWrite(reg::kCurrentKp), kp);
    EXPECT_EQ(LastWrite(reg::kCurrentKi), ki);
    // The boxes must agree with the drive, so a write the window did not show is caught too.
    EXPECT_EQ(Box(0)->text(), QString::number(kp));
    EXPECT_EQ(Box(1)->text(), QString::number(ki));
  }
  int ProposalCell(int row, int col) const {
    QTableWidgetItem* item = Panel()->findChild<QTableWidget*>("AssistProposal")->item(row, col);
    // An empty cell gives -1, so a missing proposal fails the positive checks instead of crashing.
    return item ? item->text().toInt() : -1;
  }
  void StartStep() {
    // Box 2 is the step amplitude in amps; 1 A gives a step the chart can show.
    Box(2)->setText(QStringLiteral("1"));
    QTest::mouseClick(window->findChild<QPushButton*>("Command1"), Qt::LeftButton);
    // Start has ended once the window no longer runs and the chart holds the recorded samples.
    ASSERT_TRUE(test::WaitFor([&] { return !window->running() && !window->chart()->Shown().empty(); }, 10000));
  }

  QPointer<CurrentTuningWindow> window;
};

TEST_P(CurrentAssistantE2E, SuggestProposesAndApplyVerifiesAgainstThePrediction) {
  ASSERT_NO_FATAL_FAILURE(Open());
  ASSERT_NO_FATAL_FAILURE(StartStep());
  ASSERT_NO_FATAL_FAILURE(Click("AssistSuggest"));

  // The proposal, the model in words and the prediction drawn over the step.
  ASSERT_TRUE(Panel()->isVisible());
  EXPECT_FALSE(PanelText("AssistModel").isEmpty());
  // Column 0 holds the gains the drive had at opening, Kp 2000 in row 0 and Ki 100 in row 1;
  // column 1 holds the proposal.
  EXPECT_EQ(ProposalCell(0, 0), 2000);
  EXPECT_EQ(ProposalCell(1, 0), 100);
  const int kp = ProposalCell(0, 1), ki = ProposalCell(1, 1);
  // On failure the progress label is printed, since it says why no proposal came.
  ASSERT_GT(kp, 0) << PanelText("AssistProgress").toStdString();
  // Within one cycle's bounds of the gains now.
  EXPECT_GE(kp, 1000);
  EXPECT_LE(kp, 4000);
  // The prediction has one point per recorded sample, so both curves span the same time.
  EXPECT_EQ(window->chart()->Predicted().size(), window->chart()->Shown().size());
  // Suggest… writes nothing: the step's gains stay in the drive.
  ExpectDriveHolds(2000, 100);
  EXPECT_TRUE(Button("AssistApply")->isEnabled());
  // Suggest leaves the link idle once it has finished.
  EXPECT_TRUE(CommIdle());

  ASSERT_NO_FATAL_FAILURE(Click("AssistApply"));
  // Apply writes the proposal, records a new step and compares it with the prediction; the verdict
  // reports that error.
  EXPECT_TRUE(PanelText("AssistVerdict").contains(QStringLiteral("Prediction error")))
      << PanelText("AssistVerdict").toStdString();
  // Column 2 holds the gains Apply tried, which must be exactly the proposal.
  EXPECT_EQ(ProposalCell(0, 2), kp);
  EXPECT_EQ(ProposalCell(1, 2), ki);
  // What stays in the drive is the verified gains, or the previous ones written back at once.
  const bool kept = LastWrite(reg::kCurrentKp) == kp;
  if (kept) {
    ExpectDriveHolds(kp, ki);
  } else {
    ExpectDriveHolds(2000, 100);
  }
  auto* tries = Panel()->findChild<TriesView*>("Tries");
  ASSERT_NE(tries, nullptr);
  // The tries list holds at least the opening gains and the applied ones.
  EXPECT_GE(tries->rowCount(), 2);
  EXPECT_TRUE(CommIdle());
}

TEST_P(CurrentAssistantE2E, RevertAndATriesLineReturnTheDriveToTheirGains) {
  ASSERT_NO_FATAL_FAILURE(Open());
  // No step on screen: Suggest… records one itself.
  Box(2)->setText(QStringLiteral("1"));
  ASSERT_NO_FATAL_FAILURE(Click("AssistSuggest"));
  ASSERT_GT(ProposalCell(0, 1), 0) << PanelText("AssistProgress").toStdString();
  ASSERT_NO_FATAL_FAILURE(Click("AssistApply"));

  // A click on the opening line writes its gains.
  auto* tries = Panel()->findChild<TriesView*>("Tries");
  // Writes are counted here so the wait below can look for the two the click makes.
  const std::size_t before = ExchangedWrites().size();
  // Column 1 of row 0 is a cell of the opening line; the click lands on its centre in viewport
  // coordinates.
  const QRect cell = tries->visualRect(tries->model()->index(0, 1));
  QTest::mouseClick(tries->viewport(), Qt::LeftButton, {}, cell.center());
  // Kp and Ki are written once each, hence at least two more writes.
  ASSERT_TRUE(test::WaitFor([&] { return !window->assistant()->busy() && ExchangedWrites().size() >= before + 2; }, 10000));
  ExpectDriveHolds(2000, 100);

  // Revert after other gains: the opening gains, read back from the drive.
  window->findChild<QLineEdit*>("Text1(0)")->setText(QStringLiteral("3000"));
  QTest::keyClick(Box(0), Qt::Key_Return);
  ASSERT_TRUE(test::WaitFor([&] { return LastWrite(reg::kCurrentKp) == 3000 && !window->running(); }, 10000));
  // Exchanges from here on belong to Revert alone.
  const std::size_t beforeRevert = Exchanges().size();
  ASSERT_NO_FATAL_FAILURE(Click("AssistRevert"));
  ExpectDriveHolds(2000, 100);
  const auto exchanges = Exchanges();
  const std::vector<test::EmulatorProcess::Request> revert(exchanges.begin() + static_cast<long>(beforeRevert),
                                                           exchanges.end());
  // Revert writes Kp 2000 to register 0 and Ki 100 to register 1 with code 6, then reads each back
  // with code 3 and a count of 1, and sends nothing else.
  EXPECT_EQ(revert, (std::vector<test::EmulatorProcess::Request>{{6, 0, 2000}, {6, 1, 100}, {3, 0, 1}, {3, 1, 1}}));
  // The progress line reports the gains read back.
  EXPECT_TRUE(PanelText("AssistProgress").contains(QStringLiteral("Kp 2000, Ki 100")));
  EXPECT_TRUE(CommIdle());
}

TEST_P(CurrentAssistantE2E, EscDuringApplyWritesTheGainsBeforeItBack) {
  ASSERT_NO_FATAL_FAILURE(Open());
  ASSERT_NO_FATAL_FAILURE(StartStep());
  ASSERT_NO_FATAL_FAILURE(Click("AssistSuggest"));
  auto* escape = window->findChild<QAction*>("AssistEscape");
  ASSERT_NE(escape, nullptr);
  EXPECT_FALSE(escape->isEnabled());  // no key of the window while nothing runs
  // The click does not wait, so Escape arrives while Apply still runs.
  QTest::mouseClick(Button("AssistApply"), Qt::LeftButton);
  ASSERT_TRUE(window->assistant()->busy());
  ASSERT_TRUE(escape->isEnabled());
  escape->trigger();
  // After Escape, Apply restores the gains it started from, 2000 and 100.
  ASSERT_TRUE(test::WaitFor([&] { return !window->assistant()->busy() && !window->running(); }, 30000));
  EXPECT_TRUE(PanelText("AssistVerdict").contains(QStringLiteral("stopped by the engineer")))
      << PanelText("AssistVerdict").toStdString();
  ExpectDriveHolds(2000, 100);
  // Escape is disabled again once Apply has stopped.
  EXPECT_FALSE(escape->isEnabled());
  EXPECT_TRUE(CommIdle());
}

TEST_P(CurrentAssistantE2E, ALinkLostDuringApplySaysWhatTheDriveHolds) {
  ASSERT_NO_FATAL_FAILURE(Open());
  ASSERT_NO_FATAL_FAILURE(StartStep());
  ASSERT_NO_FATAL_FAILURE(Click("AssistSuggest"));
  QTest::mouseClick(Button("AssistApply"), Qt::LeftButton);
  ASSERT_TRUE(window->assistant()->busy());
  emulator->Kill();  // the cable goes as the gains are written
  // With the emulator gone each exchange runs out its retries, so giving up can take long; hence
  // two minutes.
  ASSERT_TRUE(test::WaitFor([&] { return !window->assistant()->busy(); }, 120000));
  const QString progress = PanelText("AssistProgress");
  // The message names the gains that could not be written back, then what the drive is known to
  // hold.
  EXPECT_TRUE(progress.startsWith(QStringLiteral("Stopped: the link failed and Kp 2000, Ki 100 could not be written "
                                                 "back; the drive holds: register ")))
      << progress.toStdString();
  // The connection message is raised too; all messages are joined with '|' so a failure prints
  // them together.
  EXPECT_TRUE(Messages().join('|').contains(QStringLiteral("Please connection and restart"))) << Messages().join('|').toStdString();
  // The emulator, whose process was killed, is released before the test ends.
  emulator.reset();
}

// Each test runs twice, with "default" and "heavy" as the motor parameter.
INSTANTIATE_TEST_SUITE_P(Plants, CurrentAssistantE2E, ::testing::Values("default", "heavy"));

}  // namespace
}  // namespace kelvara
