// The service visit as the main window records it, on the in-memory port with a drive that
// answers at once: the bar that names the drive when the port opens, visits skipped or left
// unanswered, work done before the drive was named, a load and the error history as read, an
// unusable history, and a stored capture shown as a chart window's ghost.
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>

#include "app/main_window.h"
#include "windows/visit/visit_session.h"
#include "windows/window_registry.h"
#include "chart/chart_widget.h"
#include "history/history_recorder.h"
#include "history/history_store.h"
#include "history/visit_events.h"
#include "history_samples.h"
#include "params/factory_set.h"
#include "params/parameter_file.h"
#include "support/event_wait.h"
#include "support/fake_drive.h"
#include "support/fake_main_window.h"
#include "windows/current/current_chart.h"
#include "windows/errors/error_check_window.h"
#include "windows/history/history_window.h"
#include "windows/params/parameter_commands.h"
#include "windows/params/parameter_window.h"
#include "windows/port/drive_name_prompt.h"
#include "windows/position/position_window.h"

namespace kelvara {
namespace {

// Sets an environment variable for the life of the object, then puts the old value back.
class Env {
 public:
  // The old value and whether the variable was set are both read before it is overwritten. This
  // lets the destructor tell a variable that was unset from one that was set to an empty value.
  Env(const char* name, const QByteArray& value) : name_(name), old_(qgetenv(name)), had_(qEnvironmentVariableIsSet(name)) {
    qputenv(name, value);
  }
  ~Env() {
    if (had_) {
      qputenv(name_, old_);
    } else {
      qunsetenv(name_);
    }
  }

 private:
  // Only the pointer is kept, so the name must outlive the object. The string literals passed in
  // these tests do.
  const char* name_;
  QByteArray old_;
  bool had_;
};

class OneFile : public FileChooser {
 public:
  explicit OneFile(QString path) : path_(std::move(path)) {}
  QString SaveFileName(QWidget*, const QString&, const QString&, const QString&) override { return path_; }
  QString OpenFileName(QWidget*, const QString&, const QString&, const QString&) override { return path_; }

 private:
  QString path_;
};

// Nothing is built before each test. Each test calls Start, either with the default history file
// or, for UnusableHistory, with a URL of its own.
class VisitTest : public ::testing::Test {
 protected:
  // The history in `url` (default: a file of this test's own); the settings in this test's
  // folder too.
  void Start(const QString& url = {}) {
    // Both variables are set before the fake main window is made, so the tool reads its settings
    // and its history from this test's folder and from nowhere else.
    config_ = std::make_unique<Env>("XDG_CONFIG_HOME", dir_.filePath(QStringLiteral("config")).toUtf8());
    historyPath_ = dir_.filePath(QStringLiteral("history.sqlite"));
    // An empty `url` means an SQLite file in the test's folder. Any other value is passed on as it
    // is.
    history_ = std::make_unique<Env>(
        "KELVARA_HISTORY", (url.isEmpty() ? QStringLiteral("sqlite:") + historyPath_ : url).toUtf8());
    app_ = std::make_unique<test::FakeMainWindow>();
    // Registers the window kinds on the main window, so the menu actions used below can make their
    // windows.
    RegisterWindows(*app_->main);
    drive_ = std::make_unique<test::FakeDrive>(*app_->port);
    drive_->registers[28] = 1;  // a capture is complete at once
    // The port starts closed, so the bar has nothing to ask until OpenPort.
    app_->port->SetOpen(false);
    app_->main->show();
  }
  void TearDown() override {
    app_.reset();  // ends a visit still under way and writes what is queued
    // The drive goes after the window, and the variables are restored last, so the window's final
    // write still sees this test's history and settings.
    drive_.reset();
    history_.reset();
    config_.reset();
  }

  MainWindow& Main() { return *app_->main; }
  VisitSession* Session() { return Main().findChild<VisitSession*>(QStringLiteral("VisitSession")); }
  DriveNamePrompt* Prompt() { return Main().findChild<DriveNamePrompt*>(QStringLiteral("DriveNamePrompt")); }
  // The texts of every message shown under `title`, in the order they were shown.
  QStringList Titled(const QString& title) const {
    QStringList out;
    for (const Message& m : app_->recorder->shown) {
      if (m.title == title) out << m.text;
    }
    return out;
  }

  // As the port window opens and closes the port.
  void OpenPort() {
    app_->port->SetOpen(true);
    // The first field of LineInfo is the port name that the bar's question shows, "Drive on
    // COM1:".
    Main().link().LineOpened(38, 11, LineInfo{QStringLiteral("COM1"), QStringLiteral("/dev/ttyUSB0"), 38400});
  }
  void ClosePort() {
    app_->port->SetOpen(false);
    Main().link().LineClosed();
  }
  // An empty engineer leaves the box's default in place, and that default is what an unnamed visit
  // records. The note is always overwritten, even with an empty text.
  void Name(const QString& drive, const QString& engineer = {}, const QString& note = {}) {
    DriveNamePrompt* p = Prompt();
    ASSERT_TRUE(p && p->isVisible());
    p->driveBox()->setText(drive);
    if (!engineer.isEmpty()) p->engineerBox()->setText(engineer);
    p->noteBox()->setText(note);
    QTest::mouseClick(p->beginButton(), Qt::LeftButton);
  }
  // The same opening as the menu's, but waiting with WaitFor's default time limit and asserting
  // instead of returning the window.
  void OpenPosition() {
    Main().action(QStringLiteral("P_test"))->trigger();
    auto* w = static_cast<PositionTuningWindow*>(Main().FindChild(WindowKind::PositionTuning));
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(test::WaitFor([&] { return !w->loading() && IsTrue(Main().state().CommIdle); }));
  }

  // The store, once everything recorded so far is written.
  std::unique_ptr<HistoryStore> Store() {
    // The session's recorder is checked for null before it is flushed. With an unusable history
    // (UnusableHistory) nothing is flushed, and the file is opened as it stands.
    if (Session() && Session()->recorder()) {
      EXPECT_TRUE(Session()->recorder()->Flush());
    }
    HistoryUrl url;
    url.path = historyPath_;
    return HistoryStore::Open(url).store;
  }
  // Gives nullopt both when the lookup fails and when no drive has that name.
  static std::optional<DriveRow> Drive(HistoryStore& s, const QString& name) {
    auto row = s.DriveByName(name);
    return row.ok() ? *row.value : std::nullopt;
  }
  static std::vector<SnapshotKind> Kinds(HistoryStore& s, HistoryId drive) {
    std::vector<SnapshotKind> kinds;
    const auto snapshots = s.Snapshots(drive);
    for (const SnapshotSummary& x : *snapshots.value) kinds.push_back(x.kind);
    return kinds;
  }
  // Collects the events of one type across all of the drive's visits, in timeline order.
  static std::vector<TimelineEvent> Events(HistoryStore& s, HistoryId drive, TimelineEvent::Type type) {
    std::vector<TimelineEvent> out;
    const auto timeline = s.Timeline(drive);
    for (const TimelineVisit& v : *timeline.value) {
      for (const TimelineEvent& e : v.events) {
        if (e.type == type) out.push_back(e);
      }
    }
    return out;
  }

  QTemporaryDir dir_;
  QString historyPath_;
  std::unique_ptr<Env> config_, history_;
  std::unique_ptr<test::FakeMainWindow> app_;
  std::unique_ptr<test::FakeDrive> drive_;
};

TEST_F(VisitTest, TheBarAsksBesideTheWindowsAndRemembersTheDriveOfThePort) {
  Start();
  EXPECT_FALSE(Prompt()->isVisible());  // nothing to ask before the port opens
  Main().action(QStringLiteral("comConfiguration"))->trigger();
  QWidget* portWindow = Main().FindChild(WindowKind::PortConfig);
  ASSERT_NE(portWindow, nullptr);
  // Focus is placed in the port window before the port opens, so the test can show that the bar
  // does not take it.
  QWidget* focused = portWindow->findChild<QWidget*>(QStringLiteral("combo1(0)"));
  Main().activateWindow();
  // The main window must be active, or setFocus would not give the box focus.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&Main()));
  focused->setFocus();
  ASSERT_TRUE(focused->hasFocus());
  OpenPort();

  DriveNamePrompt* p = Prompt();
  ASSERT_TRUE(p->isVisible());
  EXPECT_EQ(p->window(), &Main());  // in the main window, not a window of its own
  EXPECT_EQ(p->findChild<QLabel*>(QStringLiteral("DriveQuestion"))->text(), QStringLiteral("Drive on COM1:"));
  EXPECT_TRUE(p->driveBox()->text().isEmpty());  // no drive named on COM1 yet
  EXPECT_EQ(p->engineerBox()->text(), DefaultEngineerName());
  // It lies over the workspace's bottom edge and leaves the focus where it was.
  EXPECT_EQ(p->geometry().bottom(), Main().workspace()->geometry().bottom());
  EXPECT_TRUE(focused->hasFocus());
  // No widget in the bar takes Tab focus, so tabbing through the windows never lands in the bar.
  for (QWidget* w : p->findChildren<QWidget*>()) {
    EXPECT_NE(w->focusPolicy() & Qt::TabFocus, Qt::TabFocus) << w->objectName().toStdString();
  }

  Name(QStringLiteral("Press 3"), QStringLiteral("li.wei"), QStringLiteral("noise on the axis"));
  EXPECT_FALSE(p->isVisible());
  // Closing the port ends the visit. The block scope drops this store handle before the port is
  // opened again.
  ClosePort();
  {
    auto store = Store();
    ASSERT_TRUE(store);
    const auto drive = Drive(*store, QStringLiteral("Press 3"));
    ASSERT_TRUE(drive);
    const auto visits = *store->Visits(drive->id).value;
    ASSERT_EQ(visits.size(), 1u);
    EXPECT_EQ(visits[0].engineer, QStringLiteral("li.wei"));
    EXPECT_EQ(visits[0].note, QStringLiteral("noise on the axis"));
    EXPECT_EQ(visits[0].source, QStringLiteral("window"));
    EXPECT_TRUE(visits[0].ended.has_value());
  }

  // The next time COM1 opens, the bar names the same drive and completes the known ones.
  OpenPort();
  ASSERT_TRUE(p->isVisible());
  EXPECT_EQ(p->driveBox()->text(), QStringLiteral("Press 3"));
  // The list of known drives fills in after the bar is shown, hence the wait.
  EXPECT_TRUE(test::WaitFor([&] { return p->knownDrives() == QStringList{"Press 3"}; }));
}

struct UnnamedCase {
  const char* name;
  std::function<void(DriveNamePrompt*)> answer;  // null: the bar is left unanswered
  bool work;        // the position window reads the drive meanwhile
  bool kept;        // a visit of "unnamed" is recorded
};
// Lets gtest print a case by its name instead of its bytes.
void PrintTo(const UnnamedCase& c, std::ostream* os) { *os << c.name; }

class UnnamedVisit : public VisitTest, public ::testing::WithParamInterface<UnnamedCase> {};

TEST_P(UnnamedVisit, IsKeptAsUnnamedWhenSkippedOrWhenWorkWasDone) {
  const UnnamedCase& c = GetParam();
  Start();
  OpenPort();
  // The position window's opening read is "work done" before the bar is answered.
  if (c.work) {
    ASSERT_NO_FATAL_FAILURE(OpenPosition());
  }
  if (c.answer) {
    c.answer(Prompt());
    EXPECT_FALSE(Prompt()->isVisible());
  }
  ClosePort();
  EXPECT_FALSE(Prompt()->isVisible());
  auto store = Store();
  ASSERT_TRUE(store);
  const auto unnamed = Drive(*store, QString::fromLatin1(kUnnamedDrive));
  ASSERT_EQ(unnamed.has_value(), c.kept);
  // No drive other than the unnamed one is recorded, and when nothing is kept, none at all.
  EXPECT_EQ(store->Drives().value->size(), c.kept ? 1u : 0u);  // and no other
  if (!c.kept) return;
  const auto visits = *store->Visits(unnamed->id).value;
  ASSERT_EQ(visits.size(), 1u);
  // The bar never set an engineer, so the visit carries the default name.
  EXPECT_EQ(visits[0].engineer, DefaultEngineerName());
  EXPECT_TRUE(visits[0].ended.has_value());
  if (c.work) {
    // The opening read is "as found"; the port's close leaves it as it was found.
    EXPECT_EQ(Kinds(*store, unnamed->id), (std::vector{SnapshotKind::kAsFound, SnapshotKind::kAsLeft}));
  }
}

// Skipping, Escape in the bar and Return with an empty drive box all keep an unnamed visit. So
// does leaving the bar unanswered after the drive was read. Only a bar left unanswered with
// nothing done records nothing.
INSTANTIATE_TEST_SUITE_P(
    Answers, UnnamedVisit,
    ::testing::Values(
        UnnamedCase{"Skipped", [](DriveNamePrompt* p) { QTest::mouseClick(p->skipButton(), Qt::LeftButton); }, false, true},
        UnnamedCase{"EscapeInTheBar", [](DriveNamePrompt* p) { QTest::keyClick(p->driveBox(), Qt::Key_Escape); }, false, true},
        UnnamedCase{"BegunWithoutAName", [](DriveNamePrompt* p) {
                      // With the drive box empty, Return in the note box begins the visit without
                      // a name.
                      p->driveBox()->clear();
                      QTest::keyClick(p->noteBox(), Qt::Key_Return);
                    }, false, true},
        UnnamedCase{"UnansweredAfterWork", nullptr, true, true},
        UnnamedCase{"UnansweredAndNothingDone", nullptr, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(VisitTest, WorkBeforeTheDriveIsNamedKeepsItsTimeAndJoinsTheVisit) {
  Start();
  OpenPort();
  // Taken before the opening read. The visit's start must be no later than this, so the visit
  // dates from the port's opening and not from the naming.
  const QDateTime opened = QDateTime::currentDateTime();
  ASSERT_NO_FATAL_FAILURE(OpenPosition());
  test::Serve(30);
  // The Serve calls put time on both sides of this instant, so the opening read comes before it
  // and the naming after it.
  const QDateTime beforeName = QDateTime::currentDateTime();
  test::Serve(30);
  Name(QStringLiteral("Lathe 7"));
  ClosePort();
  auto store = Store();
  ASSERT_TRUE(store);
  const auto drive = Drive(*store, QStringLiteral("Lathe 7"));
  ASSERT_TRUE(drive);
  const auto snapshots = *store->Snapshots(drive->id).value;
  ASSERT_FALSE(snapshots.empty());
  EXPECT_EQ(snapshots[0].kind, SnapshotKind::kAsFound);
  EXPECT_LT(snapshots[0].taken, beforeName);
  const auto visits = *store->Visits(drive->id).value;
  ASSERT_EQ(visits.size(), 1u);
  EXPECT_LE(visits[0].started.toMSecsSinceEpoch(), opened.toMSecsSinceEpoch());
  EXPECT_LE(visits[0].started, snapshots[0].taken);
}

TEST_F(VisitTest, ALoadAndTheErrorHistoryAreRecordedAsTheWindowsSawThem) {
  Start();
  // The drive's error history: the first and third entries are set and the rest are zero.
  drive_->history = std::array<int, reg::kErrorHistoryCount>{0x41, 0, 0x40};
  OpenPort();
  Name(QStringLiteral("Press 3"));

  // The error check window's read.
  Main().action(QStringLiteral("ErrCheck"))->trigger();
  auto* errors = static_cast<ErrorCheckWindow*>(Main().FindChild(WindowKind::ErrorCheck));
  ASSERT_NE(errors, nullptr);
  // The read is done once the window has loaded once and made at least one pass.
  ASSERT_TRUE(test::WaitFor([&] { return errors->loads() == 1 && errors->passes() >= 1; }));
  Main().FindChild(WindowKind::ErrorCheck)->parentWidget()->close();
  ASSERT_TRUE(test::WaitFor([&] { return !Main().FindChild(WindowKind::ErrorCheck); }));

  // A parameter file loaded: the drive's values read for the comparison, then written.
  ParameterSet file = test::FactoryPositionSet();
  // The file differs from the drive's set only in PositionKp, 900.
  file.SetRaw(ParameterId::kPositionKp, 900);
  const QString path = dir_.filePath(QStringLiteral("KTR425-COM1.json"));
  // nullopt means the file was written without error.
  ASSERT_EQ(WriteParameterFile(path, file), std::nullopt);
  auto* commands = Main().findChild<ParameterCommands*>(QStringLiteral("ParameterCommands"));
  commands->SetFileChooser(std::make_unique<OneFile>(path));
  Main().action(QStringLiteral("LoadParameters"))->trigger();
  auto* load = static_cast<ParameterWindow*>(Main().FindChild(WindowKind::ParameterLoad));
  ASSERT_NE(load, nullptr);
  // Write is enabled once the drive's values have been read for the comparison. That read is the
  // visit's "as found" snapshot.
  ASSERT_TRUE(test::WaitFor([&] { return load->writeButton()->isEnabled(); }));
  load->writeButton()->click();
  ASSERT_TRUE(test::WaitFor([&] { return load->outcome().has_value() && !load->running(); }));
  ClosePort();

  auto store = Store();
  ASSERT_TRUE(store);
  const auto drive = Drive(*store, QStringLiteral("Press 3"));
  ASSERT_TRUE(drive);
  const auto reads = Events(*store, drive->id, TimelineEvent::Type::kErrorRead);
  ASSERT_EQ(reads.size(), 1u);
  const auto records = *store->ErrorRead(reads[0].id).value;
  ASSERT_EQ(records.size(), 10u);
  // Entry 0x41 is stored with two error names, and entry 0x40 keeps its raw value.
  EXPECT_EQ(records[0].errors, (QStringList{"OverCurrent", "FollowingErr"}));
  EXPECT_EQ(records[2].raw, 0x40);

  const auto loads = Events(*store, drive->id, TimelineEvent::Type::kLoad);
  ASSERT_EQ(loads.size(), 1u);
  const auto loaded = *store->Load(loads[0].id).value;
  ASSERT_TRUE(loaded);
  EXPECT_TRUE(loaded->source.endsWith(QStringLiteral("KTR425-COM1.json")));
  bool kpWritten = false;
  for (const LoadRegisterResult& r : loaded->results) {
    // The last PositionKp result decides. It must have written 900.
    if (r.key == QStringLiteral("PositionKp")) kpWritten = r.value == 900 && r.outcome == LoadOutcome::kWritten;
  }
  EXPECT_TRUE(kpWritten);
  // As found (the comparison's read), after load (the read-back), as left at the close.
  const auto kinds = Kinds(*store, drive->id);
  // At least the two snapshots from the load. The port's close may add an "as left" after them.
  ASSERT_GE(kinds.size(), 2u);
  EXPECT_EQ(kinds[0], SnapshotKind::kAsFound);
  EXPECT_EQ(kinds[1], SnapshotKind::kAfterLoad);
  const auto summaries = *store->Snapshots(drive->id).value;
  const auto after = *store->Snapshot(summaries[1].id).value;
  ASSERT_TRUE(after);
  for (const SnapshotValue& v : after->values) {
    if (v.key == QStringLiteral("PositionKp")) {
      EXPECT_EQ(v.raw[0], 900);
    }
  }
}

struct UnusableCase {
  const char* name;
  // Gives the history URL to use, built from the test's temporary folder.
  std::function<QString(const QTemporaryDir&)> url;
};
void PrintTo(const UnusableCase& c, std::ostream* os) { *os << c.name; }

class UnusableHistory : public VisitTest, public ::testing::WithParamInterface<UnusableCase> {};

TEST_P(UnusableHistory, IsToldOnceAndTheToolWorksOnWithoutIt) {
  Start(GetParam().url(dir_));
  const QString title = QStringLiteral("History");
  OpenPort();
  // The notice comes after the port opens and is titled "History". It must say the tool works on.
  ASSERT_TRUE(test::WaitFor([&] { return !Titled(title).isEmpty(); }));
  EXPECT_TRUE(Titled(title)[0].contains(QStringLiteral("works on"))) << Titled(title)[0].toStdString();
  EXPECT_FALSE(Prompt()->isVisible());
  // With no usable store the session records nothing, and the bar stays hidden.
  EXPECT_FALSE(Session()->recording());

  // The windows talk to the drive as before, and the report is today's.
  ASSERT_NO_FATAL_FAILURE(OpenPosition());
  Main().FindChild(WindowKind::PositionTuning)->parentWidget()->close();
  ASSERT_TRUE(test::WaitFor([&] { return !Main().FindChild(WindowKind::PositionTuning); }));
  Main().action(QStringLiteral("SaveToEEprogram"))->trigger();
  ASSERT_TRUE(test::WaitFor([&] { return app_->recorder->texts().contains(QStringLiteral("Download successfully!")); }));
  const QString report = dir_.filePath(QStringLiteral("report.html"));
  auto* commands = Main().findChild<ParameterCommands*>(QStringLiteral("ParameterCommands"));
  commands->SetFileChooser(std::make_unique<OneFile>(report));
  Main().action(QStringLiteral("ServiceReport"))->trigger();
  ASSERT_TRUE(test::WaitFor([&] { return QFile::exists(report) && !commands->running(); }));
  QFile html(report);
  ASSERT_TRUE(html.open(QIODevice::ReadOnly));
  // Without a history the report has no section on the visit.
  EXPECT_FALSE(html.readAll().contains("This visit"));

  // Once only, however often the port opens.
  ClosePort();
  OpenPort();
  // Time for a second notice to appear if one were going to; the count must stay at 1.
  test::Serve(200);
  EXPECT_EQ(Titled(title).size(), 1u);
  EXPECT_FALSE(Prompt()->isVisible());
}

// A folder in place of the file, a file of 4096 bytes that is not a database, and a URL of a kind
// the tool does not know.
INSTANTIATE_TEST_SUITE_P(
    Stores, UnusableHistory,
    ::testing::Values(
        UnusableCase{"AFolder", [](const QTemporaryDir& d) { return QStringLiteral("sqlite:") + d.path(); }},
        UnusableCase{"AGarbageFile",
                     [](const QTemporaryDir& d) {
                       const QString path = d.filePath(QStringLiteral("junk.sqlite"));
                       QFile f(path);
                       if (f.open(QIODevice::WriteOnly)) f.write(QByteArray(4096, '\x5a'));
                       return QStringLiteral("sqlite:") + path;
                     }},
        UnusableCase{"AUrlOfNoKnownKind", [](const QTemporaryDir&) { return QStringLiteral("mysql://db/kelvara"); }}),
    [](const auto& info) { return std::string(info.param.name); });

// A capture stored on another day, opened as a ghost from the History window.
class StoredGhost : public VisitTest {
 protected:
  // Writes a drive named "Press 3", a visit begun at the capture's time and the capture itself,
  // through a second handle on the test's history file.
  void StoreCapture(const CaptureRecord& record) {
    HistoryUrl url;
    url.path = historyPath_;
    auto opened = HistoryStore::Open(url);
    ASSERT_TRUE(opened.store) << opened.error.toStdString();
    HistoryStore& s = *opened.store;
    DriveDetails d;
    d.name = QStringLiteral("Press 3");
    const HistoryId drive = *s.EnsureDrive(d).value;
    const HistoryId visit = *s.BeginVisit(drive, QStringLiteral("li.wei"), QStringLiteral("commissioning"),
                                          QStringLiteral("window"), record.taken).value;
    ASSERT_TRUE(s.RecordCapture(visit, record, test::SampleFigures(4.0, 100)).ok());
  }
  // "Open capture as ghost" on the stored capture.
  void OpenAsGhost() {
    // The History window, the drive chosen, and its last capture event selected before the button
    // is pressed.
    Main().action(QStringLiteral("History"))->trigger();
    auto* history = static_cast<HistoryWindow*>(Main().FindChild(WindowKind::History));
    ASSERT_NE(history, nullptr);
    history->SelectDrive(QStringLiteral("Press 3"));
    auto* timeline = history->findChild<QTreeWidget*>(QStringLiteral("Timeline"));
    QTreeWidgetItem* capture = nullptr;
    for (int i = 0; i < timeline->topLevelItemCount(); ++i) {
      for (int j = 0; j < timeline->topLevelItem(i)->childCount(); ++j) {
        QTreeWidgetItem* item = timeline->topLevelItem(i)->child(j);
        if (item->data(0, Qt::UserRole + 1).toInt() == static_cast<int>(TimelineEvent::Type::kCapture)) capture = item;
      }
    }
    ASSERT_NE(capture, nullptr);
    timeline->setCurrentItem(capture);
    auto* button = history->findChild<QPushButton*>(QStringLiteral("OpenAsGhost"));
    // The button must be showing and enabled for the selected capture before it is clicked.
    ASSERT_TRUE(button->isVisible() && button->isEnabled());
    button->click();
  }
};

TEST_F(StoredGhost, APositionCaptureOpensThePositionWindowWithItBehind) {
  Start();
  const CaptureRecord stored = test::SampleCapture(QDateTime(QDate(2026, 3, 1), QTime(10, 0)));
  ASSERT_NO_FATAL_FAILURE(StoreCapture(stored));
  OpenPort();
  ASSERT_NO_FATAL_FAILURE(OpenAsGhost());
  auto* w = static_cast<PositionTuningWindow*>(Main().FindChild(WindowKind::PositionTuning));
  ASSERT_NE(w, nullptr);  // opened as its menu item opens it
  // The window is opened the way its menu item opens it, so the one-tool-window flag is set.
  EXPECT_TRUE(IsTrue(Main().state().ToolWindowOpen));
  ASSERT_TRUE(test::WaitFor([&] { return !w->loading(); }));
  ChartWidget* chart = w->chart();
  ASSERT_TRUE(chart->ghostStored());
  EXPECT_TRUE(chart->hasGhost());
  EXPECT_EQ(chart->Ghost().ChannelData[kPErr], stored.channels[0].samples);
  EXPECT_EQ(chart->Ghost().TraceLen, 200);
  EXPECT_FLOAT_EQ(chart->Ghost().TraceTime, 12.0f);  // 6 ms samples
  EXPECT_TRUE(w->findChild<QAction*>(QStringLiteral("GhostToggle"))->isChecked());

  // A new capture of the window's own leaves the stored one behind it.
  TraceState& t = Main().state().trace;
  // Replaces the window's own trace with 600 samples in three channels and redraws the scales. The
  // stored ghost must stay exactly as loaded.
  t.TraceLen = 600;
  for (int c : {kPErr, kVBak, kIBak}) t.ChannelData[c].assign(600, 5.0f);
  chart->SetupChartScales();
  EXPECT_EQ(chart->Ghost().ChannelData[kPErr], stored.channels[0].samples);
}

TEST_F(StoredGhost, WithThePortClosedTheWindowDoesNotOpen) {
  Start();
  ASSERT_NO_FATAL_FAILURE(StoreCapture(test::SampleCapture(QDateTime(QDate(2026, 3, 1), QTime(10, 0)))));
  ASSERT_NO_FATAL_FAILURE(OpenAsGhost());
  // With the port closed no window opens. The last message is the prompt to configure COM.
  EXPECT_EQ(Main().FindChild(WindowKind::PositionTuning), nullptr);
  EXPECT_EQ(app_->recorder->texts().last(), QStringLiteral("Please configure COM first!"));
}

TEST_F(StoredGhost, ACurrentStepGoesToTheCurrentWindowOnceTheAccessGateOpensIt) {
  Start();
  CaptureRecord step;
  step.taken = QDateTime(QDate(2026, 3, 1), QTime(10, 0));
  step.window = QStringLiteral("Current Tuning");
  step.samplePeriodMs = 0.05;
  step.channels.push_back({QStringLiteral("i"), QStringLiteral("A"), {0.0f, 0.5f, 1.2f, 1.0f, 1.0f}, 0});
  ASSERT_NO_FATAL_FAILURE(StoreCapture(step));
  OpenPort();
  ASSERT_NO_FATAL_FAILURE(OpenAsGhost());
  // Behind the access code: the gate opens first, as the menu's CurrentLoop opens it.
  QWidget* gate = Main().FindChild(WindowKind::AccessGate);
  ASSERT_NE(gate, nullptr);
  EXPECT_EQ(Main().FindChild(WindowKind::CurrentTuning), nullptr);
  // The right code: the gate opens the current window and goes.
  Main().context().arbiter.Claim();  // what the right code does (it may hold it already)
  // Opens the current window as the gate does after the right code.
  QWidget* current = Main().ShowChild(WindowKind::CurrentTuning);
  ASSERT_NE(current, nullptr);
  gate->parentWidget()->close();
  ASSERT_TRUE(test::WaitFor([&] { return !Main().FindChild(WindowKind::AccessGate); }));
  auto* chart = current->findChild<CurrentChart*>(QStringLiteral("Picture1"));
  ASSERT_NE(chart, nullptr);
  // The stored capture waited through the gate and reached the current window's chart.
  EXPECT_TRUE(chart->ghostStored());
  EXPECT_EQ(chart->Ghost(), step.channels[0].samples);

  // Opened again while the window is open: straight to its chart.
  chart->ShowStoredGhost({});
  ASSERT_NO_FATAL_FAILURE(OpenAsGhost());
  EXPECT_EQ(chart->Ghost(), step.channels[0].samples);
}

TEST_F(StoredGhost, ACaptureOfAWindowWithoutAGhostIsSaidSo) {
  Start();
  CaptureRecord monitor = test::SampleCapture(QDateTime(QDate(2026, 3, 1), QTime(10, 0)));
  monitor.window = QStringLiteral("Digital monitor");
  ASSERT_NO_FATAL_FAILURE(StoreCapture(monitor));
  OpenPort();
  ASSERT_NO_FATAL_FAILURE(OpenAsGhost());
  ASSERT_FALSE(Titled(QStringLiteral("History")).isEmpty());
  // The message names the capture's window, and no chart window is opened.
  EXPECT_TRUE(Titled(QStringLiteral("History")).last().contains(QStringLiteral("Digital monitor")));
  EXPECT_EQ(Main().FindChild(WindowKind::PositionTuning), nullptr);
}

}  // namespace
}  // namespace kelvara
