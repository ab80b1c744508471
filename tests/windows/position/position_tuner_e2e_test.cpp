// The position tuning window's assistant against the emulator over a pty, on more than one
// emulated plant: Tune's cycles, Stop, a click on a line of the tries, and the tries carried
// with the capture into its CSV export and the report.
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QPainter>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>

#include "app/capture_tools.h"
#include "drive/registers.h"
#include "e2e/emulator_process.h"
#include "e2e/tool_on_emulator.h"
#include "support/event_wait.h"
#include "support/qt_print.h"
#include "tuning/tries_export.h"
#include "windows/position/position_tuner.h"
#include "windows/position/position_window.h"
#include "windows/tuning/tries_view.h"

namespace kelvara {
namespace {

struct Gains4 {
  int kp, ki, kd, kaff;
};

// The bad starting sets: too soft, ringing, too much integral, stiff without feed-forward.
struct Start {
  const char* name;
  Gains4 gains;
};
void PrintTo(const Start& s, std::ostream* os) { *os << s.name; }
const Start kStarts[] = {
    {"TooSoft", {300, 0, 100, 0}},
    {"Ringing", {6000, 0, 100, 0}},
    {"TooMuchIntegral", {600, 300, 200, 0}},
    {"NoFeedForward", {2000, 0, 600, 0}},
};

class PositionTunerBase : public test::ToolOnEmulatorTest {
 protected:
  // The emulator's motor preset.
  virtual const char* Plant() const = 0;
  void Open() {
    ASSERT_NO_FATAL_FAILURE(Connect({QStringLiteral("--motor"), QString::fromLatin1(Plant())}));
    tool->window->action("P_test")->trigger();
    window = static_cast<PositionTuningWindow*>(tool->window->FindChild(WindowKind::PositionTuning));
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(test::WaitFor([&] { return !window->loading() && CommIdle() && Button("TuneStart")->isEnabled(); },
                              10000));
  }
  QPushButton* Button(const char* name) const { return window->findChild<QPushButton*>(name); }
  QLineEdit* Box(int i) const { return window->findChild<QLineEdit*>(QStringLiteral("Text1(%1)").arg(i)); }
  PositionTuner* Tuner() const { return window->tuner(); }
  QString PanelText(const char* label) const { return Tuner()->panel()->findChild<QLabel*>(label)->text(); }
  TriesView* Tries() const { return Tuner()->panel()->findChild<TriesView*>("Tries"); }
  // The engineer's starting gains, each entered with Enter as in the window (Kaff's box is
  // hidden but takes Enter all the same).
  void EnterGains(Gains4 g) {
    window->findChild<QTabWidget*>("SSTab1")->setCurrentIndex(0);
    const std::pair<int, int> boxes[] = {{0, g.kp}, {1, g.ki}, {2, g.kd}, {4, g.kaff}};
    for (const auto& [box, value] : boxes) {
      Box(box)->setText(QString::number(value));
      QTest::keyClick(Box(box), Qt::Key_Return);
    }
    ASSERT_TRUE(test::WaitFor([&] { return LastWrite(reg::kKaff) == g.kaff && CommIdle(); }, 10000));
  }
  // A short move that, with its dwell, fits the capture: what the assistant is meant to
  // measure (the window's own defaults leave no rest to judge the settling by).
  void EnterShortMove() {
    const std::pair<int, const char*> boxes[] = {{9, "300"}, {10, "30"}, {11, "4000"}, {12, "100"}};
    for (const auto& [box, text] : boxes) Box(box)->setText(QString::fromLatin1(text));
    auto* combo = window->findChild<QComboBox*>("Combo1");
    combo->setCurrentIndex(combo->findData(5));
    ASSERT_EQ(combo->currentData().toInt(), 5);
  }
  std::optional<int> LastWrite(int reg) const {
    std::optional<int> v;
    for (const auto& [r, value] : ExchangedWrites())
      if (r == reg) v = value;
    return v;
  }
  void ExpectDriveHolds(Gains4 g) const {
    EXPECT_EQ(LastWrite(reg::kPositionKp), g.kp);
    EXPECT_EQ(LastWrite(reg::kPositionKi), g.ki);
    EXPECT_EQ(LastWrite(reg::kPositionKd), g.kd);
    EXPECT_EQ(LastWrite(reg::kKaff), g.kaff);
    EXPECT_EQ(Box(0)->text(), QString::number(g.kp));
    EXPECT_EQ(Box(1)->text(), QString::number(g.ki));
    EXPECT_EQ(Box(2)->text(), QString::number(g.kd));
    EXPECT_EQ(Box(4)->text(), QString::number(g.kaff));
  }
  Gains4 RowGains(int row) const {
    auto cell = [&](int col) { return Tries()->item(row, col)->text().toInt(); };
    return {cell(2), cell(3), cell(4), cell(5)};
  }
  bool Done() const { return !Tuner()->busy() && CommIdle(); }
  // With KELVARA_SCREENSHOTS set to a folder: the window and the assistant's panel as drawn.
  void SaveScreenshots() const {
    const QString folder = qEnvironmentVariable("KELVARA_SCREENSHOTS");
    if (folder.isEmpty()) return;
    QDir().mkpath(folder);
    const QString plant = QString::fromLatin1(Plant());
    // The window in its frame beside the panel, on one picture.
    const QImage left = window->parentWidget()->grab().toImage();
    const QImage right = Tuner()->panel()->grab().toImage();
    QImage both(left.width() + 12 + right.width(), std::max(left.height(), right.height()), QImage::Format_RGB32);
    both.fill(Qt::white);
    QPainter p(&both);
    p.drawImage(0, 0, left);
    p.drawImage(left.width() + 12, 0, right);
    p.end();
    both.save(QDir(folder).filePath(QStringLiteral("tune-%1.png").arg(plant)));
  }

  QPointer<PositionTuningWindow> window;
};

class PositionTunerE2E : public PositionTunerBase, public ::testing::WithParamInterface<const char*> {
 protected:
  const char* Plant() const override { return GetParam(); }
};

class PositionTunerFromBadStarts : public PositionTunerBase,
                                   public ::testing::WithParamInterface<std::tuple<const char*, Start>> {
 protected:
  const char* Plant() const override { return std::get<0>(GetParam()); }
  Gains4 StartGains() const { return std::get<1>(GetParam()).gains; }
};

TEST_P(PositionTunerFromBadStarts, TuneCyclesToTheTargetAndLeavesTheBestGainsInTheDrive) {
  ASSERT_NO_FATAL_FAILURE(Open());
  const Gains4 start = StartGains();
  ASSERT_NO_FATAL_FAILURE(EnterGains(start));
  ASSERT_NO_FATAL_FAILURE(EnterShortMove());
  const std::size_t writesBefore = emulator->Writes().size();

  QTest::mouseClick(Button("TuneStart"), Qt::LeftButton);
  ASSERT_TRUE(Tuner()->busy());
  // While it runs the window's own test move waits, and a progress line says what happens.
  EXPECT_FALSE(window->findChild<QPushButton*>("Command1(0)")->isEnabled());
  EXPECT_TRUE(Button("TuneStop")->isEnabled());
  EXPECT_TRUE(window->findChild<QLabel*>("TuneLine")->text().startsWith(QStringLiteral("Cycle 0")));
  ASSERT_TRUE(test::WaitFor([&] { return Done(); }, 240000)) << PanelText("TuneProgress").toStdString();

  SaveScreenshots();
  const QString verdict = PanelText("TuneVerdict");
  EXPECT_TRUE(verdict.startsWith(QStringLiteral("Target met.")))
      << verdict.toStdString() << "\n" << tuning::TriesReportLines(*Tuner()->Tries()).join('\n').toStdString();
  // The opening move and at most six cycles, the best line marked; its gains are in the
  // drive and in the boxes, never stored.
  ASSERT_GE(Tries()->rowCount(), 2);
  EXPECT_LE(Tries()->rowCount(), 7);
  ASSERT_GE(Tries()->bestRow(), 0);
  const Gains4 best = RowGains(Tries()->bestRow());
  // The run for the record: starting set, cycles, the best line with its figures.
  std::printf("[table] window | %s | %s | %d cycles | %s\n", Plant(), std::get<1>(GetParam()).name,
              Tries()->rowCount() - 1,
              tuning::TriesReportLines(*Tuner()->Tries()).at(Tries()->bestRow()).toUtf8().constData());
  ExpectDriveHolds(best);
  EXPECT_GT(best.kaff, 0);
  EXPECT_TRUE(verdict.contains(QStringLiteral("Kp %1").arg(best.kp))) << verdict.toStdString();
  const auto writes = emulator->Writes();
  for (std::size_t i = writesBefore; i < writes.size(); ++i) {
    EXPECT_NE(writes[i].first, reg::kSaveParameters) << "the assistant stores nothing";
    if (writes[i].first == reg::kMoveRepeat) EXPECT_EQ(writes[i].second, 1) << "one move cycle per measurement";
  }
  EXPECT_TRUE(Button("TuneStart")->isEnabled());
  EXPECT_TRUE(window->findChild<QPushButton*>("Command1(0)")->isEnabled());
  EXPECT_TRUE(Tuner()->panel()->findChild<QPushButton*>("TuneSave")->isEnabled());

  // The tries travel with the capture: beside its CSV, and into the report.
  auto* tools = window->findChild<CaptureTools*>();
  ASSERT_NE(tools, nullptr);
  const std::optional<WindowCapture> capture = tools->LastCapture();
  ASSERT_TRUE(capture.has_value());
  EXPECT_EQ(capture->tries.size(), Tries()->rowCount());
  QTemporaryDir dir;
  const QString csv = dir.filePath(QStringLiteral("move.csv"));
  ASSERT_EQ(tools->ExportCsv(csv), std::nullopt);
  QFile tries(dir.filePath(QStringLiteral("move-tries.csv")));
  ASSERT_TRUE(tries.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(tries.readAll());
  EXPECT_TRUE(text.startsWith(QStringLiteral("# Tuning assistant tries, Position Tuning"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QString::number(best.kaff))) << text.toStdString();

  // A click on the opening line returns the drive to the engineer's gains.
  const QRect cell = Tries()->visualRect(Tries()->model()->index(0, 1));
  QTest::mouseClick(Tries()->viewport(), Qt::LeftButton, {}, cell.center());
  ASSERT_TRUE(test::WaitFor([&] { return Done() && LastWrite(reg::kKaff) == start.kaff; }, 10000));
  ExpectDriveHolds(start);
  ExpectNoWarningsButRetries();
}

TEST_P(PositionTunerE2E, StopDuringAMoveStopsItAndWritesTheLastGoodGainsBack) {
  ASSERT_NO_FATAL_FAILURE(Open());
  ASSERT_NO_FATAL_FAILURE(EnterGains({300, 0, 100, 0}));
  QTest::mouseClick(Button("TuneStart"), Qt::LeftButton);
  // The first cycle's gains are written and its move started: stop it under way.
  ASSERT_TRUE(test::WaitFor([&] {
    const auto w = ExchangedWrites();
    bool newGains = false;
    for (const auto& [r, v] : w) {
      if (r == reg::kPositionKp && v != 300) newGains = true;
      if (newGains && r == reg::kTestMoveCommand && v == reg::kTestMoveStart) return true;
    }
    return false;
  }, 60000));
  QTest::mouseClick(Button("TuneStop"), Qt::LeftButton);
  ASSERT_TRUE(test::WaitFor([&] { return Done(); }, 30000)) << PanelText("TuneProgress").toStdString();

  EXPECT_TRUE(PanelText("TuneVerdict").contains(QStringLiteral("stopped by the engineer")))
      << PanelText("TuneVerdict").toStdString();
  EXPECT_EQ(LastWrite(reg::kTestMoveCommand), reg::kTestMoveStop);
  // Nothing was verified: the opening gains are the last good ones.
  ExpectDriveHolds({300, 0, 100, 0});
  EXPECT_TRUE(Button("TuneStart")->isEnabled());
  ExpectNoWarningsButRetries();
}

TEST_P(PositionTunerE2E, ATripInTheOpeningMoveEndsTheRunWithItsReasonAndWritesNoGain) {
  ASSERT_NO_FATAL_FAILURE(Open());
  ASSERT_NO_FATAL_FAILURE(EnterGains({300, 0, 100, 0}));
  ASSERT_NO_FATAL_FAILURE(EnterShortMove());
  // A following-error limit the soft loop exceeds at once: the drive records a trip.
  Box(7)->setText(QStringLiteral("60"));
  QTest::keyClick(Box(7), Qt::Key_Return);
  ASSERT_TRUE(test::WaitFor([&] { return LastWrite(reg::kFollowErrLimit) == 60 && CommIdle(); }, 10000));
  const std::size_t before = ExchangedWrites().size();
  QTest::mouseClick(Button("TuneStart"), Qt::LeftButton);
  ASSERT_TRUE(test::WaitFor([&] { return Done(); }, 60000)) << PanelText("TuneProgress").toStdString();

  const QString verdict = PanelText("TuneVerdict");
  EXPECT_TRUE(verdict.startsWith(QStringLiteral("No better gains found."))) << verdict.toStdString();
  EXPECT_TRUE(verdict.contains(QStringLiteral("tripped"))) << verdict.toStdString();
  const auto writes = ExchangedWrites();
  for (std::size_t i = before; i < writes.size(); ++i) {
    for (int gain : {reg::kPositionKp, reg::kPositionKi, reg::kPositionKd, reg::kKaff})
      EXPECT_NE(writes[i].first, gain) << "a gain written after a trip";
  }
  ExpectDriveHolds({300, 0, 100, 0});
  ASSERT_EQ(Tries()->rowCount(), 1);
  EXPECT_EQ(Tries()->bestRow(), -1);  // a move the drive tripped in is never the best
}

TEST_P(PositionTunerE2E, ALostLinkInACycleSaysWhatTheDriveHolds) {
  ASSERT_NO_FATAL_FAILURE(Open());
  ASSERT_NO_FATAL_FAILURE(EnterGains({300, 0, 100, 0}));
  ASSERT_NO_FATAL_FAILURE(EnterShortMove());
  QTest::mouseClick(Button("TuneStart"), Qt::LeftButton);
  // The first cycle's gains are in the drive and its move has started: the cable goes.
  ASSERT_TRUE(test::WaitFor([&] {
    bool newGains = false;
    for (const auto& [r, v] : emulator->Writes()) {
      if (r == reg::kPositionKp && v != 300) newGains = true;
      if (newGains && r == reg::kTestMoveCommand && v == reg::kTestMoveStart) return true;
    }
    return false;
  }, 60000));
  emulator->Kill();
  ASSERT_TRUE(test::WaitFor([&] { return !Tuner()->busy(); }, 120000)) << PanelText("TuneProgress").toStdString();

  const QString verdict = PanelText("TuneVerdict");
  EXPECT_TRUE(verdict.startsWith(QStringLiteral("Stopped: the link failed during the move."))) << verdict.toStdString();
  EXPECT_TRUE(verdict.contains(QStringLiteral("Kp 300, Ki 0, Kd 100, Kaff 0 could not be written back")))
      << verdict.toStdString();
  EXPECT_TRUE(verdict.contains(QStringLiteral("register 6 (PositionKp)"))) << verdict.toStdString();
  EXPECT_TRUE(window->dead());
  EXPECT_TRUE(Messages().join('|').contains(QStringLiteral("Please connection and restart"))) << Messages().join('|').toStdString();
  emulator.reset();  // nothing more to check on the line
}

INSTANTIATE_TEST_SUITE_P(Plants, PositionTunerE2E, ::testing::Values("default", "heavy"));
INSTANTIATE_TEST_SUITE_P(PlantsAndStarts, PositionTunerFromBadStarts,
                         ::testing::Combine(::testing::Values("default", "heavy"), ::testing::ValuesIn(kStarts)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
                         });

}  // namespace
}  // namespace kelvara
