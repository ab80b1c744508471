// A service visit recorded from the windows against the emulator over a pty: the drive named
// when the port opens, the parameters as found, a gain changed, a test-move capture, SaveToDrive
// and the port closed; that capture back as the chart's ghost on a later visit; and the service
// report's account of the visit.
#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include "windows/visit/visit_session.h"
#include "chart/chart_widget.h"
#include "e2e/tool_on_emulator.h"
#include "history/history_recorder.h"
#include "history/history_store.h"
#include "support/event_wait.h"
#include "windows/history/history_window.h"
#include "windows/params/parameter_commands.h"
#include "windows/port/drive_name_prompt.h"
#include "windows/position/position_tuner.h"
#include "windows/position/position_window.h"

namespace kelvara {
namespace {

// Answers every save and open dialog with the one path it was given, so a command that would ask
// the engineer for a file uses that path and no dialog is shown.
class OneFile : public FileChooser {
 public:
  explicit OneFile(QString path) : path_(std::move(path)) {}
  QString SaveFileName(QWidget*, const QString&, const QString&, const QString&) override { return path_; }
  QString OpenFileName(QWidget*, const QString&, const QString&, const QString&) override { return path_; }

 private:
  QString path_;
};

// Each test gets its own history file in a fresh temporary folder, named to the tool through
// KELVARA_HISTORY. The constructor sets the variable, so it is already in place when the test body
// calls Connect.
class VisitE2E : public test::ToolOnEmulatorTest {
 protected:
  VisitE2E() {
    // The file does not exist yet, so every test starts from an empty history.
    historyPath_ = dir_.filePath(QStringLiteral("history.sqlite"));
    qputenv("KELVARA_HISTORY", (QStringLiteral("sqlite:") + historyPath_).toUtf8());
  }
  ~VisitE2E() override {
    tool.reset();  // the visit ends and is written before the history goes
    // The variable is removed only after the tool is gone, so the tool's final write still goes to
    // this test's file and the setting does not carry into later tests in the same process.
    qunsetenv("KELVARA_HISTORY");
  }

  // Valid only once `tool` has been built, which these tests do through Connect before anything
  // else.
  MainWindow& Main() { return *tool->window; }
  // The bar and the session are found by object name among the main window's children; either
  // lookup gives null if no such child exists.
  DriveNamePrompt* Prompt() { return Main().findChild<DriveNamePrompt*>(QStringLiteral("DriveNamePrompt")); }
  VisitSession* Session() { return Main().findChild<VisitSession*>(QStringLiteral("VisitSession")); }

  // Fails fatally unless the bar is showing, so callers wrap it in ASSERT_NO_FATAL_FAILURE. All
  // three boxes are overwritten before Begin is pressed.
  void Name(const QString& drive, const QString& engineer, const QString& note) {
    DriveNamePrompt* p = Prompt();
    ASSERT_TRUE(p && p->isVisible());
    p->driveBox()->setText(drive);
    p->engineerBox()->setText(engineer);
    p->noteBox()->setText(note);
    QTest::mouseClick(p->beginButton(), Qt::LeftButton);
  }
  // The port window's Open/Close button, as the engineer presses it.
  void TogglePort() {
    // The port window must already be open; the button is pressed as the engineer presses it, so
    // the same press closes an open port and opens a closed one.
    QWidget* form = Main().FindChild(WindowKind::PortConfig);
    ASSERT_NE(form, nullptr);
    QTest::mouseClick(form->findChild<QPushButton*>(QStringLiteral("openPort")), Qt::LeftButton);
  }

  // Returns null if the menu action made no window, and leaves that check to the caller. Otherwise
  // it waits up to 10 s for the opening read to finish and the link to be idle.
  PositionTuningWindow* OpenPosition() {
    Main().action(QStringLiteral("P_test"))->trigger();
    auto* w = static_cast<PositionTuningWindow*>(Main().FindChild(WindowKind::PositionTuning));
    if (w) test::WaitFor([&] { return !w->loading() && CommIdle(); }, 10000);
    return w;
  }
  void EnterKp(PositionTuningWindow* w, const QString& kp) {
    // The gain box is on the first tab. That tab is shown so the typed keys and the Return reach
    // the box as the engineer's would.
    w->findChild<QTabWidget*>(QStringLiteral("SSTab1"))->setCurrentIndex(0);
    auto* box = w->findChild<QLineEdit*>(QStringLiteral("Text1(0)"));
    box->clear();
    QTest::keyClicks(box, kp);
    // Return commits the value. The wait then scans the emulator's recorded writes for the pair
    // (6, value) and also needs the link to be idle, so that write's exchange is over before the
    // caller goes on.
    QTest::keyClick(box, Qt::Key_Return);
    ASSERT_TRUE(test::WaitFor([&] {
      for (auto write : emulator->Writes())
        if (write == std::pair{6, kp.toInt()}) return CommIdle();
      return false;
    }, 15000));
  }
  // Closing the widget's parent frame closes the window. The wait lasts until the host no longer
  // finds the window, so the caller's next step sees it gone.
  void CloseWindow(WindowKind kind) {
    QWidget* w = Main().FindChild(kind);
    ASSERT_NE(w, nullptr);
    w->parentWidget()->close();
    ASSERT_TRUE(test::WaitFor([&] { return !Main().FindChild(kind); }, 10000));
  }

  // The flush is checked with EXPECT because this function returns a value. It runs first so that
  // rows still queued by the recorder are in the file that the second handle opened here reads.
  std::unique_ptr<HistoryStore> Store() {
    EXPECT_TRUE(Session()->recorder()->Flush());
    HistoryUrl url;
    url.path = historyPath_;
    return HistoryStore::Open(url).store;
  }

  QTemporaryDir dir_;
  QString historyPath_;
};

TEST_F(VisitE2E, AVisitIsRecordedFromOpeningThePortToClosingIt) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  ASSERT_NO_FATAL_FAILURE(Name(QStringLiteral("Press 3"), QStringLiteral("li.wei"), QStringLiteral("commissioning")));

  PositionTuningWindow* w = OpenPosition();
  ASSERT_NE(w, nullptr);
  // The value as found at the window's opening read. The assertion after it makes sure that
  // entering 300 really is a change.
  const int foundKp = w->findChild<QLineEdit*>(QStringLiteral("Text1(0)"))->text().toInt();
  ASSERT_NE(foundKp, 300);
  ASSERT_NO_FATAL_FAILURE(EnterKp(w, QStringLiteral("300")));

  // One test move with its capture.
  auto* chart = w->chart();
  // Counts each capture the chart shows. The number of captures stored for the visit must equal
  // this count.
  int captures = 0;
  QObject::connect(chart, &ChartWidget::CaptureShown, [&] { ++captures; });
  auto* start = w->findChild<QPushButton*>(QStringLiteral("Command1(1)"));
  QTest::mouseClick(start, Qt::LeftButton);
  ASSERT_TRUE(test::WaitFor([&] { return captures > 0 && CommIdle(); }, 30000)) << Messages().join('|').toStdString();
  // The same button now stops the test move. The wait lasts until its label is back to "Start?"
  // and it is enabled again.
  QTest::mouseClick(start, Qt::LeftButton);  // "Stop?"
  ASSERT_TRUE(test::WaitFor([&] { return CommIdle() && start->text() == "Start?" && start->isEnabled(); }, 15000));
  ASSERT_NO_FATAL_FAILURE(CloseWindow(WindowKind::PositionTuning));

  // SaveToDrive. Its success message is what the wait looks for, and that save makes the visit's
  // "as left" snapshot.
  Main().action(QStringLiteral("SaveToEEprogram"))->trigger();
  ASSERT_TRUE(test::WaitFor([&] { return Messages().contains(QStringLiteral("Download successfully!")); }, 20000));
  // Closes the port, which ends the visit, so the session is no longer under way.
  ASSERT_NO_FATAL_FAILURE(TogglePort());
  ASSERT_FALSE(Main().context().port.IsOpen());
  EXPECT_FALSE(Session()->underWay());

  auto store = Store();
  ASSERT_TRUE(store);
  // The lookup's value is an optional row. It is dereferenced here and checked for presence on the
  // next line.
  const auto drive = *store->DriveByName(QStringLiteral("Press 3")).value;
  ASSERT_TRUE(drive);
  const auto visits = *store->Visits(drive->id).value;
  ASSERT_EQ(visits.size(), 1u);
  EXPECT_EQ(visits[0].engineer, QStringLiteral("li.wei"));
  EXPECT_EQ(visits[0].note, QStringLiteral("commissioning"));
  EXPECT_EQ(visits[0].source, QStringLiteral("window"));
  EXPECT_TRUE(visits[0].ended.has_value());

  // As found at the window's opening read; as left at SaveToDrive, which the close repeats not.
  const auto snapshots = *store->Snapshots(drive->id).value;
  ASSERT_EQ(snapshots.size(), 2u);
  EXPECT_EQ(snapshots[0].kind, SnapshotKind::kAsFound);
  EXPECT_EQ(snapshots[1].kind, SnapshotKind::kAsLeft);
  // Gives the first raw word of PositionKp in a snapshot, or -1 if the key is missing, so a
  // snapshot without the key fails both comparisons below.
  auto kp = [&](HistoryId id) {
    const auto row = *store->Snapshot(id).value;
    for (const SnapshotValue& v : row->values) {
      if (v.key == QStringLiteral("PositionKp")) return v.raw[0];
    }
    return -1;
  };
  EXPECT_EQ(kp(snapshots[0].id), foundKp);
  EXPECT_EQ(kp(snapshots[1].id), 300);

  // The capture: its channels, sample period, the gains in force and its step figures.
  const auto ids = *store->CaptureIds(visits[0].id).value;
  // One stored capture for each capture the chart showed.
  ASSERT_EQ(ids.size(), static_cast<std::size_t>(captures));
  const auto capture = *store->Capture(ids[0]).value;
  ASSERT_TRUE(capture);
  EXPECT_EQ(capture->record.window, QStringLiteral("Position Tuning"));
  EXPECT_GT(capture->record.samplePeriodMs, 0.0);
  ASSERT_FALSE(capture->record.channels.empty());
  EXPECT_EQ(capture->record.channels[0].name, QStringLiteral("p_err"));
  EXPECT_FALSE(capture->record.channels[0].samples.empty());
  // Parameters are stored as key and text pairs, so the gain in force is matched as the text
  // "300".
  EXPECT_TRUE(capture->record.parameters.contains({QStringLiteral("PositionKp"), QStringLiteral("300")}));
  EXPECT_FALSE(capture->figures.empty());

  // Another day: the port opens again, and that capture goes behind the chart as its ghost.
  ASSERT_NO_FATAL_FAILURE(TogglePort());
  // Opening the same port again brings the bar back with the drive named on the last visit already
  // filled in. It is skipped here only to get past it.
  ASSERT_TRUE(Prompt()->isVisible());
  EXPECT_EQ(Prompt()->driveBox()->text(), QStringLiteral("Press 3"));
  QTest::mouseClick(Prompt()->skipButton(), Qt::LeftButton);
  Main().action(QStringLiteral("History"))->trigger();
  auto* history = static_cast<HistoryWindow*>(Main().FindChild(WindowKind::History));
  ASSERT_NE(history, nullptr);
  history->SelectDrive(QStringLiteral("Press 3"));
  auto* timeline = history->findChild<QTreeWidget*>(QStringLiteral("Timeline"));
  QTreeWidgetItem* item = nullptr;
  // Top-level items are visits and their children are events. Each event's type is kept in the
  // UserRole + 1 data, and the last capture event found is the one opened.
  for (int i = 0; i < timeline->topLevelItemCount(); ++i) {
    for (int j = 0; j < timeline->topLevelItem(i)->childCount(); ++j) {
      QTreeWidgetItem* c = timeline->topLevelItem(i)->child(j);
      if (c->data(0, Qt::UserRole + 1).toInt() == static_cast<int>(TimelineEvent::Type::kCapture)) item = c;
    }
  }
  ASSERT_NE(item, nullptr);
  timeline->setCurrentItem(item);
  history->findChild<QPushButton*>(QStringLiteral("OpenAsGhost"))->click();
  auto* again = static_cast<PositionTuningWindow*>(Main().FindChild(WindowKind::PositionTuning));
  ASSERT_NE(again, nullptr);
  // The ghost is checked only once the window's opening read is over and the link is idle.
  ASSERT_TRUE(test::WaitFor([&] { return !again->loading() && CommIdle(); }, 10000));
  ASSERT_TRUE(again->chart()->ghostStored());
  // The ghost's position-error channel holds exactly the samples stored for the capture's first
  // channel, p_err.
  EXPECT_EQ(again->chart()->Ghost().ChannelData[kPErr], capture->record.channels[0].samples);
}

TEST_F(VisitE2E, TheTuningAssistantsTriesInTheWindowAreRecorded) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  ASSERT_NO_FATAL_FAILURE(Name(QStringLiteral("Press 4"), QStringLiteral("li.wei"), QStringLiteral("tuning")));
  PositionTuningWindow* w = OpenPosition();
  ASSERT_NE(w, nullptr);
  // One cycle on a short move: the opening move and one proposal tried.
  const std::pair<int, const char*> boxes[] = {{9, "300"}, {10, "30"}, {11, "4000"}, {12, "100"}};
  for (const auto& [box, text] : boxes)
    w->findChild<QLineEdit*>(QStringLiteral("Text1(%1)").arg(box))->setText(QString::fromLatin1(text));
  auto* combo = w->findChild<QComboBox*>(QStringLiteral("Combo1"));
  combo->setCurrentIndex(combo->findData(5));
  w->findChild<QLineEdit*>(QStringLiteral("TuneCycles"))->setText(QStringLiteral("1"));
  QTest::mouseClick(w->findChild<QPushButton*>(QStringLiteral("TuneStart")), Qt::LeftButton);
  // The assistant is busy as soon as the click returns, so the run starts within the click
  // handler.
  ASSERT_TRUE(w->tuner()->busy());
  ASSERT_TRUE(test::WaitFor([&] { return !w->tuner()->busy() && CommIdle(); }, 60000));
  ASSERT_NE(w->tuner()->Tries(), nullptr);
  // The rows of the window's table of tries. Each row must appear as one stored try, checked
  // below.
  const std::size_t rows = w->tuner()->Tries()->rows().size();
  ASSERT_EQ(rows, 2u);
  ASSERT_NO_FATAL_FAILURE(CloseWindow(WindowKind::PositionTuning));
  ASSERT_NO_FATAL_FAILURE(TogglePort());

  auto store = Store();
  ASSERT_TRUE(store);
  const auto drive = *store->DriveByName(QStringLiteral("Press 4")).value;
  ASSERT_TRUE(drive);
  const auto timeline = *store->Timeline(drive->id).value;
  ASSERT_EQ(timeline.size(), 1u);
  std::vector<TuningTry> tries;
  // Only the tuning-try events are taken, in timeline order, so tries[0] is the opening move and
  // tries[1] is the proposal.
  for (const TimelineEvent& e : timeline[0].events) {
    if (e.type != TimelineEvent::Type::kTuningTry) continue;
    const auto t = *store->TuningTryById(e.id).value;
    ASSERT_TRUE(t);
    tries.push_back(*t);
  }
  ASSERT_EQ(tries.size(), rows);
  EXPECT_EQ(tries[0].number, 1);
  EXPECT_TRUE(tries[0].note.startsWith(QStringLiteral("opening"))) << tries[0].note.toStdString();
  bool namesKp = false;
  // The proposal names PositionKp among the gains it tried. It also carries step figures and a
  // predicted result.
  for (const auto& [key, value] : tries[1].gains) namesKp = namesKp || key == QStringLiteral("PositionKp");
  EXPECT_TRUE(namesKp);
  EXPECT_FALSE(tries[1].figures.empty());
  EXPECT_FALSE(tries[1].predicted.empty());
}

TEST_F(VisitE2E, TheServiceReportTellsTheVisitAsFoundAndAsLeft) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  ASSERT_NO_FATAL_FAILURE(Name(QStringLiteral("Lathe 7"), QStringLiteral("zhang"), QStringLiteral("after a motor swap")));
  PositionTuningWindow* w = OpenPosition();
  ASSERT_NE(w, nullptr);
  // Kept as text so it can be put straight into the expected table row below.
  const QString foundKp = w->findChild<QLineEdit*>(QStringLiteral("Text1(0)"))->text();
  ASSERT_NO_FATAL_FAILURE(EnterKp(w, QStringLiteral("250")));
  ASSERT_NO_FATAL_FAILURE(CloseWindow(WindowKind::PositionTuning));

  const QString path = dir_.filePath(QStringLiteral("report.html"));
  auto* commands = Main().findChild<ParameterCommands*>(QStringLiteral("ParameterCommands"));
  // The report command asks for a file name; this chooser answers with the path inside the test's
  // folder.
  commands->SetFileChooser(std::make_unique<OneFile>(path));
  Main().action(QStringLiteral("ServiceReport"))->trigger();
  // Waits for any message. The last one must be the report's confirmation, and it is printed on
  // failure.
  ASSERT_TRUE(test::WaitFor([&] { return !Messages().isEmpty(); }, 20000));
  ASSERT_TRUE(Messages().last().startsWith(QStringLiteral("Service report written"))) << Messages().last().toStdString();
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QString html = QString::fromUtf8(file.readAll());
  EXPECT_TRUE(html.contains(QStringLiteral("<h2>This visit: as found and as left</h2>")));
  // The drive, engineer and note each appear as a table cell of their own.
  for (const char* text : {"Lathe 7", "zhang", "after a motor swap"}) {
    EXPECT_TRUE(html.contains(QStringLiteral("<td>%1</td>").arg(QString::fromUtf8(text)))) << text;
  }
  // The row for the changed gain gives the found value, the new value 250 and the word "changed".
  const QRegularExpression kpRow(
      QStringLiteral("<tr><td>PositionKp</td><td class=\"num\">%1</td><td class=\"num\">250</td><td><strong>changed</strong></td></tr>")
          .arg(foundKp));
  EXPECT_TRUE(kpRow.match(html).hasMatch()) << html.toStdString();
  // Only PositionKp was changed during the visit, so the count is 1 of the 8 parameters.
  EXPECT_TRUE(html.contains(QStringLiteral("1 of 8 parameters changed during the visit.")));
  EXPECT_TRUE(html.contains(QStringLiteral("No capture was taken during this visit.")));

  auto store = Store();
  ASSERT_TRUE(store);
  const auto drive = *store->DriveByName(QStringLiteral("Lathe 7")).value;
  ASSERT_TRUE(drive);
  std::vector<QString> reports;
  // The report is recorded as a timeline event. Exactly one report event must exist, and its
  // stored path must be the file just written.
  const auto timeline = store->Timeline(drive->id);
  for (const TimelineVisit& v : *timeline.value) {
    for (const TimelineEvent& e : v.events) {
      if (e.type == TimelineEvent::Type::kReport) reports.push_back(**store->ReportPath(e.id).value);
    }
  }
  EXPECT_EQ(reports, std::vector<QString>{path});
}

}  // namespace
}  // namespace kelvara
