// The History window on a store filled as the recorder fills it: drives and search, the
// timeline, two snapshots compared, a figure over time, export and import, the ghost hook, and
// its place in the Option menu.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include "app/main_window.h"
#include "history/history_adapters.h"
#include "history/history_store.h"
#include "history/visit_events.h"
#include "history_samples.h"
#include "params/factory_set.h"
#include "support/fake_main_window.h"
#include "support/recording_notifier.h"
#include "windows/history/figure_plot.h"
#include "windows/history/history_window.h"
#include "windows/params/file_chooser.h"
#include "windows/window_registry.h"

namespace kelvara {
namespace {

// Returns the one path it was built with from both the save and the open dialog, so Export and
// Import run with no dialog shown.
class AnswerChooser : public FileChooser {
 public:
  explicit AnswerChooser(QString answer) : answer_(std::move(answer)) {}
  QString SaveFileName(QWidget*, const QString&, const QString&, const QString&) override { return answer_; }
  QString OpenFileName(QWidget*, const QString&, const QString&, const QString&) override { return answer_; }

 private:
  QString answer_;
};

// Hour `hour`:00 on day `day` of one fixed month, in a fixed +1 h zone. Stored and compared times
// therefore do not depend on the machine's zone.
QDateTime Day(int day, int hour = 10) { return QDateTime(QDate(2026, 3, day), QTime(hour, 0), QTimeZone(3600)); }

class HistoryWindowTest : public ::testing::Test {
 protected:
  // Fills a new store in a temporary folder the way the recorder would: two drives, three visits
  // to "Press 3" and one to "Lathe 7". Press visit k starts on day 1 + 10k (1, 11, 21). In hour
  // order it records an as-found read at 11, a capture at 12 with figures 4 + k and 100 + 10k, an
  // as-left save at 13, and the end at 14.
  void SetUp() override {
    url_.path = dir_.filePath(QStringLiteral("history.sqlite"));
    auto opened = HistoryStore::Open(url_);
    ASSERT_TRUE(opened.store);
    HistoryStore& s = *opened.store;
    DriveDetails d;
    d.name = QStringLiteral("Press 3");
    d.site = QStringLiteral("Plant 2");
    d.notes = QStringLiteral("main hydraulic press");
    // Site and notes are set only on Press 3, so the search and the drive info label have
    // something to find on it alone.
    const HistoryId press = *s.AddDrive(d).value;
    // Reset so Lathe 7 gets only a name.
    d = {};
    d.name = QStringLiteral("Lathe 7");
    const HistoryId lathe = *s.AddDrive(d).value;
    ParameterSet set = test::FactoryPositionSet();
    for (int k = 0; k < 3; ++k) {
      const HistoryId v = *s.BeginVisit(press, QStringLiteral("li.wei"), QStringLiteral("visit %1").arg(k),
                                        QStringLiteral("window"), Day(1 + 10 * k)).value;
      asFound_.push_back(*visit_events::ParametersRead(s, v, set, Day(1 + 10 * k, 11)).value);
      s.RecordCapture(v, test::SampleCapture(Day(1 + 10 * k, 12)), test::SampleFigures(4.0 + k, 100 + 10 * k));
      // Before each save Kp becomes 650, 700, 750 and top speed 1000, 1001, 1002. Because `set`
      // carries over, visit k's as-found equals visit k−1's as-left, and visit 0's is the factory
      // set.
      set.SetRaw(ParameterId::kPositionKp, 600 + 50 * (k + 1));
      set.SetRaw(ParameterId::kTopSpeed, 1000 + k);
      asLeft_.push_back(*visit_events::ParametersSaved(s, v, set, Day(1 + 10 * k, 13)).value);
      s.EndVisit(v, {}, std::nullopt, Day(1 + 10 * k, 14));
    }
    const HistoryId lv = *s.BeginVisit(lathe, QStringLiteral("zhang"), {}, QStringLiteral("command line"), Day(5)).value;
    // A single error word 0x40, bit 6 only. This is what the "followingerr" search later finds on
    // this drive.
    s.RecordErrorRead(lv, DecodeErrorHistory(std::vector<std::uint16_t>{0x40}), Day(5, 11));
    // Read at 12 h, after the error read at 11 h, so it is the visit's second entry.
    latheSnapshot_ = *visit_events::ParametersRead(s, lv, test::FactoryPositionSet(), Day(5, 12)).value;
  }

  // Each call opens a new window on the same store path, with its notices going to notes_.
  std::unique_ptr<HistoryWindow> Open() {
    HistoryUrlResult r;
    r.url = url_;
    auto w = std::make_unique<HistoryWindow>(r, &notes_);
    w->show();
    return w;
  }
  // The drive list's texts in the order shown.
  QStringList DriveNames(HistoryWindow& w) {
    auto* list = w.findChild<QListWidget*>(QStringLiteral("Drives"));
    QStringList names;
    for (int i = 0; i < list->count(); ++i) names << list->item(i)->text();
    return names;
  }

  // Holds the store files and the export files; QTemporaryDir removes them when the test ends.
  QTemporaryDir dir_;
  HistoryUrl url_;
  test::RecordingNotifier notes_;
  // Snapshot ids of visits 0, 1 and 2, in that order.
  std::vector<HistoryId> asFound_, asLeft_;
  HistoryId latheSnapshot_ = 0;
};

TEST_F(HistoryWindowTest, ListsTheDrivesAndFindsThemByWhatTheyHold) {
  auto w = Open();
  EXPECT_EQ(DriveNames(*w), (QStringList{"Lathe 7", "Press 3"}));
  auto* search = w->findChild<QLineEdit*>(QStringLiteral("Search"));
  // "hydr" matches only Press 3's notes.
  QTest::keyClicks(search, QStringLiteral("hydr"));
  EXPECT_EQ(DriveNames(*w), QStringList{"Press 3"});
  search->clear();
  QTest::keyClicks(search, QStringLiteral("followingerr"));
  EXPECT_EQ(DriveNames(*w), QStringList{"Lathe 7"});
  search->clear();
  QTest::keyClicks(search, QStringLiteral("nothing like it"));
  EXPECT_TRUE(DriveNames(*w).isEmpty());
  // With no drive listed there is nothing to export.
  EXPECT_FALSE(w->findChild<QPushButton*>(QStringLiteral("Export"))->isEnabled());
}

TEST_F(HistoryWindowTest, ShowsADrivesVisitsNewestFirstWithTheirRecords) {
  auto w = Open();
  w->SelectDrive(QStringLiteral("Press 3"));
  auto* timeline = w->findChild<QTreeWidget*>(QStringLiteral("Timeline"));
  ASSERT_EQ(timeline->topLevelItemCount(), 3);
  QTreeWidgetItem* newest = timeline->topLevelItem(0);
  // Visit 2, on day 21, is the newest and heads the list.
  EXPECT_TRUE(newest->text(0).startsWith(QStringLiteral("2026-03-21")));
  EXPECT_TRUE(newest->text(1).contains(QStringLiteral("visit 2")));
  ASSERT_EQ(newest->childCount(), 3);
  // A visit's entries follow their recorded hours: as found, then capture, then as left.
  EXPECT_TRUE(newest->child(0)->text(1).contains(QStringLiteral("as found")));
  EXPECT_TRUE(newest->child(1)->text(1).contains(QStringLiteral("Capture")));
  EXPECT_TRUE(newest->child(2)->text(1).contains(QStringLiteral("as left")));
  EXPECT_TRUE(w->findChild<QLabel*>(QStringLiteral("DriveInfo"))->text().contains(QStringLiteral("Plant 2")));
}

TEST_F(HistoryWindowTest, ComparesTwoTickedSnapshotsEvenOfTwoDrives) {
  auto w = Open();
  w->SelectDrive(QStringLiteral("Press 3"));
  auto* timeline = w->findChild<QTreeWidget*>(QStringLiteral("Timeline"));
  // Tick as found of the first visit (the last one listed) and as left of the newest.
  timeline->topLevelItem(2)->child(0)->setCheckState(0, Qt::Checked);
  timeline->topLevelItem(0)->child(2)->setCheckState(0, Qt::Checked);
  // Picks are held in the order they were ticked.
  EXPECT_EQ(w->picked(), (std::vector<HistoryId>{asFound_[0], asLeft_[2]}));
  auto* diff = w->findChild<QTableWidget*>(QStringLiteral("Diff"));
  auto* summary = w->findChild<QLabel*>(QStringLiteral("DiffSummary"));
  // Between visit 0's factory as-found and visit 2's as-left, Kp (to 750) and top speed (to 1002)
  // differ. With volatile rows hidden by default, 8 rows and one difference show, so the other
  // difference is among the hidden rows.
  EXPECT_EQ(diff->rowCount(), 8);  // the test move hidden
  EXPECT_EQ(summary->text(), QStringLiteral("1 parameter differs (in bold)."));
  auto* hide = w->findChild<QCheckBox*>(QStringLiteral("HideVolatile"));
  // Unticking brings back 5 rows and the second difference.
  hide->click();
  EXPECT_EQ(diff->rowCount(), 13);
  EXPECT_EQ(summary->text(), QStringLiteral("2 parameters differ (in bold)."));
  // The other drive's snapshot replaces the older pick.
  w->SelectDrive(QStringLiteral("Lathe 7"));
  // On Lathe 7's only visit, child 0 is the error read and child 1 is the snapshot.
  timeline->topLevelItem(0)->child(1)->setCheckState(0, Qt::Checked);
  // A third pick drops the older of the two, so visit 2's as-left moves first.
  EXPECT_EQ(w->picked(), (std::vector<HistoryId>{asLeft_[2], latheSnapshot_}));
  EXPECT_TRUE(w->findChild<QLabel*>(QStringLiteral("PickB"))->text().contains(QStringLiteral("Lathe 7")));
}

TEST_F(HistoryWindowTest, PlotsAFigureAcrossTheVisits) {
  auto w = Open();
  w->SelectDrive(QStringLiteral("Press 3"));
  auto* figure = w->findChild<QComboBox*>(QStringLiteral("Figure"));
  ASSERT_GE(figure->count(), 2);
  // The default figure is overshoot, recorded as 4 + k, so the newest of the three points is 6.0.
  EXPECT_TRUE(figure->currentText().contains(QStringLiteral("overshoot")));
  auto* plot = w->findChild<FigurePlot*>(QStringLiteral("FigurePlot"));
  ASSERT_EQ(plot->points().size(), 3u);
  EXPECT_EQ(plot->points()[2].value, 6.0);
  EXPECT_TRUE(plot->accessibleDescription().contains(QStringLiteral("2026-03-21: 6.0")));
  figure->setCurrentIndex(figure->findText(QStringLiteral("Peak following error"), Qt::MatchContains));
  // Peak following error was recorded as 100 + 10k, so visit 1 gives 110.
  EXPECT_EQ(plot->points()[1].value, 110);
  EXPECT_FALSE(plot->grab().isNull());
}

TEST_F(HistoryWindowTest, ExportsAndImportsThroughItsButtons) {
  auto w = Open();
  w->SelectDrive(QStringLiteral("Press 3"));
  const QString file = dir_.filePath(QStringLiteral("press3.json"));
  // The chooser answers the save dialog with `file`.
  w->SetFileChooser(std::make_unique<AnswerChooser>(file));
  w->findChild<QPushButton*>(QStringLiteral("Export"))->click();
  ASSERT_TRUE(QFileInfo::exists(file));
  ASSERT_FALSE(notes_.shown.empty());
  EXPECT_TRUE(notes_.shown.back().text.contains(QStringLiteral("was exported"))) << notes_.shown.back().text.toStdString();

  // Into another PC's store.
  HistoryUrlResult other;
  // The url is given a value before its path is set.
  other.url = HistoryUrl{};
  other.url->path = dir_.filePath(QStringLiteral("other.sqlite"));
  // A second store at a new file, so it starts with no drives.
  HistoryWindow second(other, &notes_);
  EXPECT_TRUE(DriveNames(second).isEmpty());
  second.SetFileChooser(std::make_unique<AnswerChooser>(file));
  second.findChild<QPushButton*>(QStringLiteral("Import"))->click();
  EXPECT_EQ(DriveNames(second), QStringList{"Press 3"});
  // The export carried Press 3 with its three visits, and the import adds all of them.
  EXPECT_TRUE(notes_.shown.back().text.contains(QStringLiteral("3 visits added"))) << notes_.shown.back().text.toStdString();
  EXPECT_EQ(second.findChild<QTreeWidget*>(QStringLiteral("Timeline"))->topLevelItemCount(), 3);
  // A file that is not an export is refused with a word, and nothing changes.
  QFile bad(dir_.filePath(QStringLiteral("bad.json")));
  ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
  // Valid JSON, but its format field is not the export's.
  bad.write("{\"format\": \"something else\"}");
  bad.close();
  second.SetFileChooser(std::make_unique<AnswerChooser>(bad.fileName()));
  second.findChild<QPushButton*>(QStringLiteral("Import"))->click();
  EXPECT_TRUE(notes_.shown.back().text.contains(QStringLiteral("was not imported"))) << notes_.shown.back().text.toStdString();
}

TEST_F(HistoryWindowTest, HandsAStoredCaptureToTheGhostHook) {
  auto w = Open();
  auto* button = w->findChild<QPushButton*>(QStringLiteral("OpenAsGhost"));
  // Hidden while no handler is set.
  EXPECT_TRUE(button->isHidden());  // nothing to hand it to
  std::vector<StoredCapture> handed;
  w->SetGhostHandler([&](const StoredCapture& c) { handed.push_back(c); });
  EXPECT_FALSE(button->isHidden());
  w->SelectDrive(QStringLiteral("Press 3"));
  auto* timeline = w->findChild<QTreeWidget*>(QStringLiteral("Timeline"));
  EXPECT_FALSE(button->isEnabled());
  // Visit 0 is listed last, and its child 1 is the capture taken at Day(1, 12).
  timeline->setCurrentItem(timeline->topLevelItem(2)->child(1));  // the first visit's capture
  ASSERT_TRUE(button->isEnabled());
  button->click();
  ASSERT_EQ(handed.size(), 1u);
  EXPECT_EQ(handed[0].record.taken, Day(1, 12));
  // The stored capture keeps the three channels of SampleCapture.
  EXPECT_EQ(handed[0].record.channels.size(), 3u);
}

TEST_F(HistoryWindowTest, AStoreThatCannotBeOpenedIsNamedAndNothingIsTouched) {
  // A plain-text file placed next to the store path.
  QFile foreign(url_.path + QStringLiteral(".txt"));
  ASSERT_TRUE(foreign.open(QIODevice::WriteOnly));
  foreign.write("notes");
  foreign.close();
  HistoryUrlResult r;
  r.url = HistoryUrl{};
  r.url->path = foreign.fileName();
  HistoryWindow w(r, &notes_);
  // store() is empty when opening fails; the status label names the cause and search is disabled.
  EXPECT_FALSE(w.store());
  EXPECT_TRUE(w.findChild<QLabel*>(QStringLiteral("StoreStatus"))->text().contains(QStringLiteral("not an SQLite database")));
  EXPECT_FALSE(w.findChild<QLineEdit*>(QStringLiteral("Search"))->isEnabled());
}

TEST(HistoryMenu, HistoryIsTheLastOptionItemAndOpensWithoutAPort) {
  QTemporaryDir dir;
  // Points the store at a temporary file through the environment before the windows are
  // registered, so the menu item opens that file.
  qputenv("KELVARA_HISTORY", ("sqlite:" + dir.filePath(QStringLiteral("h.sqlite"))).toUtf8());
  test::FakeMainWindow app;
  RegisterWindows(*app.main);
  auto* menu = app.main->findChild<QMenu*>(QStringLiteral("operation"));
  ASSERT_TRUE(menu);
  const QList<QAction*> items = menu->actions();
  ASSERT_FALSE(items.isEmpty());
  EXPECT_EQ(items.last()->objectName(), QStringLiteral("History"));
  EXPECT_EQ(items.last()->text(), QString::fromUtf8("History…"));
  // The items before it as they were.
  EXPECT_EQ(items[0]->objectName(), QStringLiteral("comConfiguration"));
  EXPECT_EQ(items[1]->objectName(), QStringLiteral("SaveToEEprogram"));
  EXPECT_EQ(items[2]->objectName(), QStringLiteral("exit"));
  // Triggered with no port configured.
  items.last()->trigger();
  auto* w = dynamic_cast<HistoryWindow*>(app.main->FindChild(WindowKind::History));
  ASSERT_TRUE(w);
  EXPECT_TRUE(w->store());
  EXPECT_TRUE(app.recorder->shown.empty());  // no "configure COM first": it does not need the drive
  // Removed so that later tests do not inherit this store.
  qunsetenv("KELVARA_HISTORY");
}

}  // namespace
}  // namespace kelvara
