// The windows' recorder: a visit recorded from its own thread, on both engines.
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include "history/history_recorder.h"
#include "history/history_store.h"
#include "history_samples.h"
#include "params/factory_set.h"
#include "store_space.h"

namespace kelvara {
namespace {

using test::Backend;

// The suite runs once for SQLite and once for PostgreSQL, and each run gets its own store space.
// SetUp applies the space check through the KELVARA_REQUIRE_STORE_SPACE macro before a test uses
// it.
class HistoryRecorderTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override { KELVARA_REQUIRE_STORE_SPACE(space_); }
  test::StoreSpace space_{GetParam()};
};

TEST_P(HistoryRecorderTest, RecordsAVisitFromTheWindowsWithoutHoldingThemUp) {
  QStringList problems;
  {
    // The recorder lives in an inner block, so it is destroyed before problems is checked and
    // before the store is reopened.
    HistoryRecorder recorder(space_.url());
    recorder.SetProblemHandler([&](const QString& p) { problems << p; });
    DriveDetails drive;
    drive.name = QStringLiteral("Press 3");
    drive.site = QStringLiteral("Plant 2");
    // BeginVisit returns a visit key, and every later call must pass that same key.
    const QString visit = recorder.BeginVisit(drive, QStringLiteral("li.wei"), QStringLiteral("noise on axis"));
    ParameterSet set = test::FactoryPositionSet();
    recorder.ParametersRead(visit, set);
    recorder.CaptureTaken(visit, test::SampleCapture(QDateTime()), test::SampleFigures(6.5, 110));
    set.SetRaw(ParameterId::kPositionKp, 700);
    WriteOutcome outcome;
    // The load outcome reports one register as written, with its new raw value.
    outcome.results = {{{ParameterId::kPositionKp, 6, 700}, RegisterResult::State::kWritten}};
    recorder.ParametersLoaded(visit, QStringLiteral("press3.json"), outcome, set);
    TuningTry attempt;
    attempt.number = 1;
    attempt.best = true;
    recorder.TuningTried(visit, attempt);
    recorder.ErrorHistoryRead(visit, DecodeErrorHistory(std::vector<std::uint16_t>{0x40}));
    recorder.ParametersSaved(visit, set);
    recorder.ReportWritten(visit, QStringLiteral("/tmp/r.html"));
    recorder.EndVisit(visit, QStringLiteral("done"), set);
    QStringList names;
    recorder.RequestDriveNames([&](const QStringList& n) { names = n; });
    // Flush waits for the queued work. The drive names arrive through a callback, so QTRY_COMPARE
    // keeps the event loop running until they come.
    ASSERT_TRUE(recorder.Flush());
    QTRY_COMPARE(names, QStringList{QStringLiteral("Press 3")});
    EXPECT_TRUE(recorder.available());
  }
  EXPECT_TRUE(problems.isEmpty()) << problems.join(u'\n').toStdString();

  // The store is opened separately here, so the checks see only what was actually stored.
  auto store = space_.Open();
  ASSERT_TRUE(store);
  auto drive = store->DriveByName(QStringLiteral("Press 3"));
  ASSERT_TRUE(drive.ok() && *drive.value);
  EXPECT_EQ((*drive.value)->details.site, QStringLiteral("Plant 2"));
  auto timeline = store->Timeline((*drive.value)->id);
  ASSERT_TRUE(timeline.ok());
  ASSERT_EQ(timeline.value->size(), 1u);
  const TimelineVisit& t = timeline.value->front();
  // Visits recorded by the windows' recorder are tagged "window", whereas the command line tags
  // its visits "command line".
  EXPECT_EQ(t.visit.source, QStringLiteral("window"));
  EXPECT_EQ(t.visit.note, QStringLiteral("noise on axis"));
  EXPECT_TRUE(t.visit.ended);
  std::vector<TimelineEvent::Type> types;
  for (const TimelineEvent& e : t.events) types.push_back(e.type);
  using T = TimelineEvent::Type;
  // Same-second events keep the order they were given in (time, then table, then id).
  EXPECT_EQ(std::count(types.begin(), types.end(), T::kSnapshot), 3);  // as found, after load, as left
  // Each event type other than snapshots appears once, matching the single call made for it above.
  EXPECT_EQ(std::count(types.begin(), types.end(), T::kCapture), 1);
  EXPECT_EQ(std::count(types.begin(), types.end(), T::kLoad), 1);
  EXPECT_EQ(std::count(types.begin(), types.end(), T::kTuningTry), 1);
  EXPECT_EQ(std::count(types.begin(), types.end(), T::kErrorRead), 1);
  EXPECT_EQ(std::count(types.begin(), types.end(), T::kReport), 1);
}

// A non-database file sits at the store's path. Five reads and the visit's other calls still
// return, the problem is reported exactly once, and the recorder then says it is unavailable.
TEST(HistoryRecorderFile, AHistoryThatCannotBeUsedIsReportedOnceAndTuningGoesOn) {
  test::StoreSpace space(Backend::kSqlite);
  QFile foreign(space.url().path);
  ASSERT_TRUE(foreign.open(QIODevice::WriteOnly));
  foreign.write("not a database");
  foreign.close();
  QStringList problems;
  HistoryRecorder recorder(space.url());
  recorder.SetProblemHandler([&](const QString& p) { problems << p; });
  DriveDetails drive;
  drive.name = QStringLiteral("Press 3");
  const QString visit = recorder.BeginVisit(drive, QStringLiteral("li.wei"), {});
  for (int k = 0; k < 5; ++k) recorder.ParametersRead(visit, test::FactoryPositionSet());
  recorder.EndVisit(visit, {}, std::nullopt);
  ASSERT_TRUE(recorder.Flush());
  QTRY_COMPARE(problems.size(), 1);
  // The short wait gives any late second report time to arrive before the count is checked again.
  QTest::qWait(50);
  EXPECT_EQ(problems.size(), 1);
  EXPECT_TRUE(problems[0].contains(QStringLiteral("not an SQLite database"))) << problems[0].toStdString();
  EXPECT_FALSE(recorder.available());
}

// BackendName gives each instance a readable name in the test output.
INSTANTIATE_TEST_SUITE_P(Store, HistoryRecorderTest, ::testing::Values(Backend::kSqlite, Backend::kPostgres),
                         test::BackendName);

}  // namespace
}  // namespace kelvara
