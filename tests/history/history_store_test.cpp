// The history store against SQLite and PostgreSQL alike: the same cases, the same schema.
#include <QDateTime>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <QThread>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <thread>

#include "history/history_adapters.h"
#include "history/history_export.h"
#include "history/history_schema.h"
#include "history/history_sql.h"
#include "history/history_store.h"
#include "history/snapshot_diff.h"
#include "history/visit_events.h"
#include "history/visit_summary.h"
#include "history_samples.h"
#include "params/factory_set.h"
#include "store_space.h"

namespace kelvara {
namespace {

using test::Backend;

// Only the path is set and the other fields keep their defaults. The migration test uses this to
// open the SQLite backup file that Open reports beside a migrated store.
HistoryUrl SqliteUrl(const QString& path) {
  HistoryUrl url;
  url.path = path;
  return url;
}

// Details with a name and nothing else, for the cases that test how EnsureDrive and AddDrive treat
// the name on its own.
DriveDetails Named(const QString& name) {
  DriveDetails d;
  d.name = name;
  return d;
}

// An hour of a day in one fixed month, at a fixed offset of 3600 seconds from UTC, so a stored
// time does not depend on the test machine's zone. Day(2, 11) is 11:00 on day 2, and the default
// hour is 10.
QDateTime Day(int day, int hour = 10) {
  return QDateTime(QDate(2026, 3, day), QTime(hour, 0), QTimeZone(3600));
}

// Parameterised on the backend, so each TEST_P below runs once against SQLite and once against
// PostgreSQL, as the instantiation at the end lists.
class HistoryStoreTest : public ::testing::TestWithParam<Backend> {
 protected:
  // Each test gets a fresh store opened in its own space_. The ASSERT stops the test before any
  // case can touch a null store_.
  void SetUp() override {
    KELVARA_REQUIRE_STORE_SPACE(space_);
    store_ = space_.Open();
    ASSERT_TRUE(store_);
  }

  // Every drive added here has the site "Plant 2" and the model "KTR425", which the search test
  // relies on when "plant" matches all three drives. A failed add is reported as a non-fatal
  // failure with the store's error text and gives id 0, so the test goes on.
  HistoryId Drive(const QString& name, const QString& notes = {}) {
    auto r = store_->AddDrive({name, QStringLiteral("Plant 2"), QStringLiteral("KTR425"), notes});
    EXPECT_TRUE(r.ok()) << r.error.toStdString();
    return r.value.value_or(0);
  }
  // Visits begin with the engineer "li.wei" and the source "window", and the summary test checks
  // that engineer. As with Drive, a failure is reported and yields id 0.
  HistoryId Visit(HistoryId drive, const QDateTime& at, const QString& note = {}) {
    auto r = store_->BeginVisit(drive, QStringLiteral("li.wei"), note, QStringLiteral("window"), at);
    EXPECT_TRUE(r.ok()) << r.error.toStdString();
    return r.value.value_or(0);
  }

  // Built from the test parameter before SetUp runs. Tests that reopen the same space call
  // store_.reset() first, so the fixture's handle is closed at the reopen.
  test::StoreSpace space_{GetParam()};
  std::unique_ptr<HistoryStore> store_;
};

// A freshly made store reports the current schema version, and reopening it must not migrate. An
// empty backup path and the drive still being found by id show that.
TEST_P(HistoryStoreTest, AFreshStoreIsAtTheLatestVersionAndOpensAgainUnchanged) {
  EXPECT_EQ(store_->SchemaVersion(), kHistorySchemaVersion);
  const HistoryId d = Drive(QStringLiteral("Press 3"));
  store_.reset();
  auto again = HistoryStore::Open(space_.url());
  ASSERT_TRUE(again.store) << again.error.toStdString();
  EXPECT_TRUE(again.backup.isEmpty());
  auto drive = again.store->DriveById(d);
  ASSERT_TRUE(drive.ok() && *drive.value);
  EXPECT_EQ((*drive.value)->details.name, QStringLiteral("Press 3"));
}

// What a store written by each earlier version holds, put in as that version's code did.
void FillVersion(SqlRunner& sql, int version) {
  // Giving every table the id 1 lets the test refer to these rows as drive 1 and visit 1. "Lathe",
  // "Hall B", "spindle", "commissioning", "gearbox" and "FollowingErr" are the words searched for
  // after the migration. The capture has no samples, only a placeholder blob, and its figure 7.5
  // is held as JSON text.
  ASSERT_TRUE(sql.Exec(QStringLiteral("INSERT INTO drives (id, uid, name, site, model, notes, created_ms) VALUES (1, 'd1', 'Lathe 7', 'Hall B', 'KTR425', 'spindle axis', 0)")))
      << sql.error().toStdString();
  ASSERT_TRUE(sql.Exec(QStringLiteral("INSERT INTO visits (id, uid, drive_id, engineer, started_ms, note, source) VALUES (1, 'v1', 1, 'li.wei', 1000, 'commissioning', 'window')")));
  ASSERT_TRUE(sql.Exec(QStringLiteral("INSERT INTO visit_ends (visit_id, ended_ms, note) VALUES (1, 5000, 'gearbox replaced')")));
  const QString figures = QStringLiteral(R"([{"name":"Velocity overshoot","unit":"%","decimals":1,"value":7.5}])");
  // The two placeholders take the bound values in order: the blob goes into samples, then the
  // figures JSON.
  ASSERT_TRUE(sql.Exec(QStringLiteral("INSERT INTO captures (id, uid, visit_id, taken_ms, window_name, trace_time, sample_period_ms, sample_count, channels, samples, parameters, figures)"
                                      " VALUES (1, 'c1', 1, 2000, 'Position Tuning', '1.2s', 6, 0, '', ?, '[]', ?)"),
                       {QByteArray("KSC1"), figures}));
  // capture_figures exists from version 2 on, so a version 1 store holds the figure only in the
  // JSON column, and the migration must make the row from that text.
  if (version >= 2) {
    ASSERT_TRUE(sql.Exec(QStringLiteral("INSERT INTO capture_figures (capture_id, name, unit, value, at_least) VALUES (1, 'Velocity overshoot', '%', 7.5, 0)")));
  }
  ASSERT_TRUE(sql.Exec(QStringLiteral("INSERT INTO error_reads (id, uid, visit_id, at_ms) VALUES (1, 'e1', 1, 3000)")));
  ASSERT_TRUE(sql.Exec(QStringLiteral("INSERT INTO error_records (error_read_id, number, raw, names) VALUES (1, 0, 64, 'FollowingErr')")));
  if (!sql.sqlite()) {
    // Ids given by hand: the identity columns must move past them, as the code's own inserts do.
    for (const char* table : {"drives", "visits", "captures", "error_reads"}) {
      // setval(..., 1) marks id 1 as used, so the next id the sequence hands out is 2. Without it
      // a new visit would get id 1 again beside this row, which the check that a new visit id is
      // above 1 would catch.
      ASSERT_TRUE(sql.Run(QStringLiteral("SELECT setval(pg_get_serial_sequence('%1', 'id'), 1)").arg(QLatin1String(table))));
    }
  }
}

// For every older version, a space of its own is made at that version, filled by FillVersion and
// closed. It is then opened with a plain Open, which must bring it to kHistorySchemaVersion with
// the old rows intact.
TEST_P(HistoryStoreTest, MigratesFromEachEarlierVersionKeepingWhatItHolds) {
  // The fixture's store is closed and not used again in this test.
  store_.reset();
  for (int version = 1; version < kHistorySchemaVersion; ++version) {
    SCOPED_TRACE(version);
    test::StoreSpace space(GetParam());
    ASSERT_TRUE(space.Ready());
    {
      // migrateTo caps the schema at the given version, so the store is laid out as that version
      // left it, which the ASSERT_EQ below checks.
      auto old = space.Open({.migrateTo = version});
      ASSERT_TRUE(old);
      ASSERT_EQ(old->SchemaVersion(), version);
      FillVersion(old->sql(), version);
    }
    auto opened = HistoryStore::Open(space.url());
    ASSERT_TRUE(opened.store) << opened.error.toStdString();
    HistoryStore& store = *opened.store;
    EXPECT_EQ(store.SchemaVersion(), kHistorySchemaVersion);
    if (GetParam() == Backend::kSqlite) {
      // The file as it was, beside it.
      ASSERT_FALSE(opened.backup.isEmpty());
      // The backup is opened with the same migrateTo cap so that opening it does not upgrade it,
      // and its version must still be the old one.
      auto backup = HistoryStore::Open(SqliteUrl(opened.backup), {.migrateTo = version});
      ASSERT_TRUE(backup.store) << backup.error.toStdString();
      EXPECT_EQ(backup.store->SchemaVersion(), version);
    }
    // The figures as rows (version 2) and the words of the search (version 3), for what the
    // store held before.
    auto series = store.FigureSeries(1, QStringLiteral("Position Tuning"), QStringLiteral("Velocity overshoot"));
    ASSERT_TRUE(series.ok()) << series.error.toStdString();
    ASSERT_EQ(series.value->size(), 1u);
    EXPECT_DOUBLE_EQ(series.value->front().value, 7.5);
    // Matching ignores case ("lathe" finds "Lathe 7", "hall" finds "Hall B") and takes parts of
    // words ("following" finds "FollowingErr"). With one drive in the store, each word must give
    // exactly one hit.
    for (const char* word : {"lathe", "hall", "spindle", "commissioning", "gearbox", "following", "FollowingErr"}) {
      auto hits = store.Search(QString::fromLatin1(word));
      ASSERT_TRUE(hits.ok()) << hits.error.toStdString();
      ASSERT_EQ(hits.value->size(), 1u) << word;
    }
    // And new records go on from there.
    auto visit = store.BeginVisit(1, QStringLiteral("li.wei"), {}, QStringLiteral("window"));
    ASSERT_TRUE(visit.ok()) << visit.error.toStdString();
    EXPECT_GT(*visit.value, 1);
  }
}

TEST_P(HistoryStoreTest, AStoreOfANewerKelvaraIsRefused) {
  if (GetParam() == Backend::kSqlite) {
    ASSERT_TRUE(store_->sql().Run(QStringLiteral("PRAGMA user_version = %1").arg(kHistorySchemaVersion + 1)));
  } else {
    ASSERT_TRUE(store_->sql().Exec(QStringLiteral("INSERT INTO kelvara_schema_version (version) VALUES (?)"),
                                   {kHistorySchemaVersion + 1}));
  }
  // The store is closed before the file is read, so the bytes compared are those of the closed
  // store.
  store_.reset();
  QByteArray before;
  if (GetParam() == Backend::kSqlite) {
    QFile f(space_.url().path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    before = f.readAll();
  }
  auto r = HistoryStore::Open(space_.url());
  EXPECT_FALSE(r.store);
  EXPECT_TRUE(r.error.contains(QStringLiteral("newer Kelvara"))) << r.error.toStdString();
  if (GetParam() == Backend::kSqlite) {
    QFile f(space_.url().path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
  }
}

// Builds a whole visit through visit_events, the way the command line does, then checks the
// timeline, the load outcomes and the error read that result.
TEST_P(HistoryStoreTest, RecordsAVisitAsTheCommandLineDoes) {
  // EnsureDrive returns the same id for a second call with the same name instead of adding a
  // second drive.
  const HistoryId d = *store_->EnsureDrive(Named(QStringLiteral("Press 3"))).value;
  EXPECT_EQ(*store_->EnsureDrive(Named(QStringLiteral("Press 3"))).value, d);
  auto v = store_->BeginVisit(d, QStringLiteral("li.wei"), QStringLiteral("annual check"),
                              QStringLiteral("command line"), Day(2));
  ASSERT_TRUE(v.ok());
  const HistoryId visit = *v.value;
  ParameterSet found = test::FactoryPositionSet();
  // There are two reads in one visit. As the expected kinds below show, the first is stored as the
  // as-found snapshot and the second as a plain read.
  ASSERT_TRUE(visit_events::ParametersRead(*store_, visit, found, Day(2, 11)).ok());
  ASSERT_TRUE(visit_events::ParametersRead(*store_, visit, found, Day(2, 12)).ok());
  ParameterSet loaded = found;
  loaded.SetRaw(ParameterId::kPositionKp, 800);
  WriteOutcome outcome;
  // Registers 6, 8 and 13 carry the values 800, 250 and 5. Their states (written, failed, not
  // sent) come back as kWritten, kUncertain and kNotWritten.
  outcome.results = {{{ParameterId::kPositionKp, 6, 800}, RegisterResult::State::kWritten},
                     {{ParameterId::kPositionKd, 8, 250}, RegisterResult::State::kFailed},
                     {{ParameterId::kKaff, 13, 5}, RegisterResult::State::kNotSent}};
  ASSERT_TRUE(visit_events::ParametersLoaded(*store_, visit, QStringLiteral("press3.json"), outcome, loaded, Day(2, 13)).ok());
  ASSERT_TRUE(visit_events::ParametersTuned(*store_, visit, loaded, Day(2, 14)).ok());
  ASSERT_TRUE(visit_events::ParametersSaved(*store_, visit, loaded, Day(2, 15)).ok());
  // Ten history words. Word 0 (0x41) is expected back as OverCurrent and FollowingErr and word 2
  // (0x10) as EncoderErr, and all ten entries are kept, the zero words included.
  std::vector<ErrorRecord> errors = DecodeErrorHistory(std::vector<std::uint16_t>{0x41, 0, 0x10, 0, 0, 0, 0, 0, 0, 0});
  ASSERT_TRUE(store_->RecordErrorRead(visit, errors, Day(2, 15)).ok());
  ASSERT_TRUE(store_->RecordReport(visit, QStringLiteral("/home/li/press3-report.html"), Day(2, 16)).ok());
  // Saved and unchanged: the end adds no second "as left".
  ASSERT_TRUE(visit_events::EndVisit(*store_, visit, QStringLiteral("Kp raised"), loaded, Day(2, 17)).ok());

  // The timeline has one entry per visit, and the snapshot events are picked out in the order they
  // are stored.
  auto timeline = store_->Timeline(d);
  ASSERT_TRUE(timeline.ok()) << timeline.error.toStdString();
  ASSERT_EQ(timeline.value->size(), 1u);
  const TimelineVisit& t = timeline.value->front();
  EXPECT_EQ(t.visit.engineer, QStringLiteral("li.wei"));
  EXPECT_EQ(t.visit.source, QStringLiteral("command line"));
  ASSERT_TRUE(t.visit.ended);
  EXPECT_EQ(*t.visit.ended, Day(2, 17));
  EXPECT_EQ(t.visit.endNote, QStringLiteral("Kp raised"));
  std::vector<std::optional<SnapshotKind>> kinds;
  for (const TimelineEvent& e : t.events) {
    if (e.type == TimelineEvent::Type::kSnapshot) kinds.push_back(e.kind);
  }
  // There is one snapshot for each visit_events call above: the two reads, the load, the tune and
  // the save. The end adds none.
  EXPECT_EQ(kinds, (std::vector<std::optional<SnapshotKind>>{SnapshotKind::kAsFound, SnapshotKind::kRead,
                                                              SnapshotKind::kAfterLoad, SnapshotKind::kAfterTune,
                                                              SnapshotKind::kAsLeft}));
  // The load's per-register outcome: a failed write may have reached the drive.
  HistoryId loadId = 0, errorId = 0;
  // Only one load and one error read exist, so the ids found here are theirs.
  for (const TimelineEvent& e : t.events) {
    if (e.type == TimelineEvent::Type::kLoad) loadId = e.id;
    if (e.type == TimelineEvent::Type::kErrorRead) errorId = e.id;
  }
  auto load = store_->Load(loadId);
  ASSERT_TRUE(load.ok() && *load.value);
  ASSERT_EQ((*load.value)->results.size(), 3u);
  EXPECT_EQ((*load.value)->results[0].outcome, LoadOutcome::kWritten);
  EXPECT_EQ((*load.value)->results[1].outcome, LoadOutcome::kUncertain);
  EXPECT_EQ((*load.value)->results[2].outcome, LoadOutcome::kNotWritten);
  auto read = store_->ErrorRead(errorId);
  ASSERT_TRUE(read.ok());
  ASSERT_EQ(read.value->size(), 10u);
  EXPECT_EQ((*read.value)[0].errors, (QStringList{"OverCurrent", "FollowingErr"}));
  EXPECT_EQ((*read.value)[2].errors, (QStringList{"EncoderErr"}));
}

// A second end of the same visit is refused, and the first end note and time stay as written. The
// test also checks that AddDrive refuses a name already in use and a name made only of blanks.
TEST_P(HistoryStoreTest, AVisitEndsOnceAndRecordsAreNeverRewritten) {
  const HistoryId d = Drive(QStringLiteral("Press 3"));
  const HistoryId v = Visit(d, Day(2));
  ASSERT_TRUE(store_->EndVisit(v, QStringLiteral("first"), std::nullopt, Day(2, 12)).ok());
  auto again = store_->EndVisit(v, QStringLiteral("second"), std::nullopt, Day(2, 13));
  EXPECT_FALSE(again.ok());
  auto row = store_->Visit(v);
  ASSERT_TRUE(row.ok() && *row.value);
  EXPECT_EQ((*row.value)->endNote, QStringLiteral("first"));
  EXPECT_EQ(*(*row.value)->ended, Day(2, 12));
  // A second drive of the same name is refused, not merged or renamed.
  EXPECT_FALSE(store_->AddDrive(Named(QStringLiteral("Press 3"))).ok());
  EXPECT_FALSE(store_->AddDrive(Named(QStringLiteral("   "))).ok());
}

// Three snapshots: as found and as left on one drive, and as found on another. Changed(false)
// counts changed rows leaving out the volatile ones, while Changed(true) counts them all.
TEST_P(HistoryStoreTest, DiffsAnyTwoSnapshotsWithVolatileEntriesHideable) {
  const HistoryId a = Drive(QStringLiteral("Press 3"));
  const HistoryId b = Drive(QStringLiteral("Press 4"));
  ParameterSet first = test::FactoryPositionSet();
  ParameterSet later = first;
  later.SetRaw(ParameterId::kPositionKp, 750);
  later.SetRaw(ParameterId::kTopSpeed, 1000);  // the test move: volatile
  ParameterSet other = first;
  other.SetRaw(ParameterId::kTopSpeed, 2000);
  const HistoryId s1 = *store_->RecordSnapshot(Visit(a, Day(1)), SnapshotKind::kAsFound, SnapshotValuesOf(first)).value;
  const HistoryId s2 = *store_->RecordSnapshot(Visit(a, Day(9)), SnapshotKind::kAsLeft, SnapshotValuesOf(later)).value;
  const HistoryId s3 = *store_->RecordSnapshot(Visit(b, Day(3)), SnapshotKind::kAsFound, SnapshotValuesOf(other)).value;
  // Reads the snapshot back from the store, so each diff works on what was stored rather than on
  // the sets in memory.
  auto load = [&](HistoryId id) { return **store_->Snapshot(id).value; };

  const SnapshotDiff same = DiffSnapshots(load(s1), load(s1));
  EXPECT_EQ(same.Changed(true), 0);
  // Kp went from 600 to 750 and the top speed changed, but only Kp counts once volatile rows are
  // hidden.
  const SnapshotDiff drift = DiffSnapshots(load(s1), load(s2));
  EXPECT_EQ(drift.Changed(false), 1);  // Kp only
  EXPECT_EQ(drift.Changed(true), 2);   // and the test move's speed
  for (const SnapshotDiffRow& r : drift.rows) {
    if (r.key == QLatin1String("PositionKp")) {
      EXPECT_TRUE(r.changed);
      EXPECT_FALSE(r.isVolatile);
      EXPECT_EQ(*r.a, QStringLiteral("600"));
      EXPECT_EQ(*r.b, QStringLiteral("750"));
    }
    // Every row for a register from 21 to 27 must carry the volatile flag, whatever its key.
    if (r.reg >= 21 && r.reg <= 27) {
      EXPECT_TRUE(r.isVolatile) << r.key.toStdString();
    }
  }
  // Snapshots of two drives can be compared. Their only difference, the top speed, is volatile,
  // giving 0 with volatile rows hidden and 1 with them shown, and each snapshot keeps its own
  // drive name.
  const SnapshotDiff drives = DiffSnapshots(load(s1), load(s3));
  EXPECT_EQ(drives.Changed(false), 0);
  EXPECT_EQ(drives.Changed(true), 1);
  EXPECT_EQ(load(s3).driveName, QStringLiteral("Press 4"));
}

TEST_P(HistoryStoreTest, SearchFindsDrivesByNameNotesVisitNotesAndErrorNames) {
  const HistoryId press = Drive(QStringLiteral("Press-3A"), QStringLiteral("Main hydraulic press"));
  const HistoryId lathe = Drive(QStringLiteral("Lathe 7"), QStringLiteral("Spindle axis, Zhōngshān plant"));
  Drive(QStringLiteral("Conveyor"));
  const HistoryId v = Visit(press, Day(2), QStringLiteral("Replaced encoder cable"));
  ASSERT_TRUE(store_->RecordErrorRead(v, DecodeErrorHistory(std::vector<std::uint16_t>{0x40}), Day(2)).ok());
  ASSERT_TRUE(store_->EndVisit(Visit(lathe, Day(3)), QStringLiteral("bearing noise"), std::nullopt, Day(3, 12)).ok());
  ASSERT_TRUE(store_->AddDriveNote(lathe, QStringLiteral("moved to hall C")).ok());

  // Every word of a query must match the same drive, so "press bearing" finds nothing even though
  // each word finds a drive. An empty query lists every drive, and the text with a quote and an
  // SQL comment is matched as plain words and finds none. Case folding reaches past ASCII:
  // "zhōngshān" matches "Zhōngshān". The expected lists are in name order, and comparing whole
  // lists makes that order part of what is checked.
  const struct {
    const char* query;
    QStringList drives;
  } cases[] = {
      {"press", {"Press-3A"}},
      {"3a", {"Press-3A"}},
      {"PRE", {"Press-3A"}},
      {"encoder cab", {"Press-3A"}},
      {"FollowingErr", {"Press-3A"}},
      {"err", {"Press-3A"}},
      {"zhōngshān", {"Lathe 7"}},
      {"bearing", {"Lathe 7"}},
      {"hall c", {"Lathe 7"}},
      {"plant", {"Conveyor", "Lathe 7", "Press-3A"}},  // the site, "Plant 2", of all three
      {"press bearing", {}},
      {"'; DROP TABLE drives; --", {}},
      {"", {"Conveyor", "Lathe 7", "Press-3A"}},
  };
  for (const auto& c : cases) {
    // fromUtf8 lets the non-ASCII query reach the store intact.
    auto hits = store_->Search(QString::fromUtf8(c.query));
    ASSERT_TRUE(hits.ok()) << c.query << ": " << hits.error.toStdString();
    QStringList names;
    for (const SearchHit& h : *hits.value) names << h.driveName;
    EXPECT_EQ(names, c.drives) << c.query;
  }
  // where names the fields that matched, and here only the error read matched.
  auto hits = store_->Search(QStringLiteral("FollowingErr"));
  ASSERT_EQ(hits.value->size(), 1u);
  EXPECT_EQ(hits.value->front().where, QStringList{QStringLiteral("error")});
}

// Samples are compared with memcmp, so they must come back with the same float bits, not merely
// equal values. The figure given no value stays empty.
TEST_P(HistoryStoreTest, ACaptureReadsBackBitForBitAndAsTheChartsGhost) {
  const HistoryId v = Visit(Drive(QStringLiteral("Press 3")), Day(2));
  const CaptureRecord record = test::SampleCapture(Day(2, 11));
  auto id = store_->RecordCapture(v, record, test::SampleFigures(7.1, 118));
  ASSERT_TRUE(id.ok()) << id.error.toStdString();
  auto stored = store_->Capture(*id.value);
  ASSERT_TRUE(stored.ok() && *stored.value) << stored.error.toStdString();
  const StoredCapture& c = **stored.value;
  EXPECT_EQ(c.record.window, record.window);
  EXPECT_EQ(c.record.taken, record.taken);
  EXPECT_EQ(c.record.samplePeriodMs, 6);
  EXPECT_EQ(c.record.parameters, record.parameters);
  ASSERT_EQ(c.record.channels.size(), 3u);
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(c.record.channels[k].name, record.channels[k].name);
    EXPECT_EQ(c.record.channels[k].unit, record.channels[k].unit);
    EXPECT_EQ(0, std::memcmp(c.record.channels[k].samples.data(), record.channels[k].samples.data(), 200 * sizeof(float)));
  }
  ASSERT_EQ(c.figures.size(), 3u);
  // An exact compare: the double that was stored is the double read back.
  EXPECT_EQ(*c.figures[0].value, 7.1);
  EXPECT_FALSE(c.figures[2].value);

  TraceState base;
  base.SetStartupValues();
  // The channels the capture holds go into their matching slots and the others, such as p_ref,
  // stay empty. Settings the capture does not hold, such as EncoderLines, come from base.
  const TraceState ghost = GhostTraceOf(c, base);
  EXPECT_EQ(ghost.TraceLen, 200);
  EXPECT_EQ(ghost.TraceTime, 12);  // 6 ms per sample
  EXPECT_EQ(ghost.ChannelData[kPErr], record.channels[0].samples);
  EXPECT_EQ(ghost.ChannelData[kVBak], record.channels[1].samples);
  EXPECT_EQ(ghost.ChannelData[kIBak], record.channels[2].samples);
  EXPECT_TRUE(ghost.ChannelData[kPRef].empty());
  EXPECT_EQ(ghost.EncoderLines, base.EncoderLines);
}

// Three visits ten days apart on one drive and one on another. The series holds only the first
// drive's points, in time order, each at its capture's taken time (hour 11) rather than the
// visit's start.
TEST_P(HistoryStoreTest, AFigureIsFollowedAcrossVisits) {
  const HistoryId d = Drive(QStringLiteral("Press 3"));
  const HistoryId other = Drive(QStringLiteral("Press 4"));
  const double overshoots[] = {4.0, 5.5, 8.25};
  for (int k = 0; k < 3; ++k) {
    const HistoryId v = Visit(d, Day(1 + 10 * k));
    ASSERT_TRUE(store_->RecordCapture(v, test::SampleCapture(Day(1 + 10 * k, 11)), test::SampleFigures(overshoots[k], 100 + k)).ok());
  }
  // The value 99 belongs to the other drive and must not appear in d's series.
  ASSERT_TRUE(store_->RecordCapture(Visit(other, Day(5)), test::SampleCapture(Day(5, 11)), test::SampleFigures(99, 1)).ok());
  auto series = store_->FigureSeries(d, QStringLiteral("Position Tuning"), QStringLiteral("Velocity overshoot"));
  ASSERT_TRUE(series.ok());
  ASSERT_EQ(series.value->size(), 3u);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ((*series.value)[k].value, overshoots[k]);
    EXPECT_EQ((*series.value)[k].at, Day(1 + 10 * k, 11));
  }
  auto names = store_->FigureNames(d);
  ASSERT_TRUE(names.ok());
  // "Settling" was never computable: nothing to plot.
  EXPECT_EQ(names.value->size(), 2u);
}

// A drive with a note, snapshots, a capture, a tuning try, an error read, a report and an end goes
// to a second store. The re-export must match, a repeat import adds nothing, and a later visit
// comes over alone.
TEST_P(HistoryStoreTest, ExportAndImportCarryADriveToAnotherPcOnce) {
  const HistoryId d = Drive(QStringLiteral("Press 3"), QStringLiteral("hydraulic"));
  ASSERT_TRUE(store_->AddDriveNote(d, QStringLiteral("oil changed")).ok());
  const HistoryId v1 = Visit(d, Day(1), QStringLiteral("commissioning"));
  ASSERT_TRUE(visit_events::ParametersRead(*store_, v1, test::FactoryPositionSet(), Day(1, 11)).ok());
  ASSERT_TRUE(store_->RecordCapture(v1, test::SampleCapture(Day(1, 12)), test::SampleFigures(4, 100)).ok());
  TuningTry attempt;
  attempt.number = 1;
  attempt.gains = {{QStringLiteral("PositionKp"), 650}};
  attempt.figures = test::SampleFigures(3, 90);
  attempt.best = true;
  ASSERT_TRUE(store_->RecordTuningTry(v1, attempt, Day(1, 12)).ok());
  ASSERT_TRUE(store_->RecordErrorRead(v1, DecodeErrorHistory(std::vector<std::uint16_t>{1, 2}), Day(1, 13)).ok());
  ASSERT_TRUE(store_->RecordReport(v1, QStringLiteral("r.html"), Day(1, 14)).ok());
  // The end is given values, which makes it the second of the two snapshots counted below.
  ASSERT_TRUE(store_->EndVisit(v1, QStringLiteral("done"), SnapshotValuesOf(test::FactoryPositionSet()), Day(1, 15)).ok());
  auto json = ExportDriveJson(*store_, QStringLiteral("Press 3"));
  ASSERT_TRUE(json.ok()) << json.error.toStdString();

  test::StoreSpace otherSpace(GetParam());
  ASSERT_TRUE(otherSpace.Ready());
  auto other = otherSpace.Open();
  ASSERT_TRUE(other);
  auto first = ImportHistoryJson(*other, *json.value);
  ASSERT_TRUE(first.ok()) << first.error.toStdString();
  EXPECT_TRUE(first.value->driveAdded);
  EXPECT_EQ(first.value->visitsAdded, 1);
  EXPECT_EQ(first.value->recordsAdded, 8);  // note, 2 snapshots, capture, try, error read, report, end
  // The other PC's export of the same drive reads the same.
  auto back = ExportDriveJson(*other, QStringLiteral("Press 3"));
  ASSERT_TRUE(back.ok());
  // The "exported" key is removed from both documents, so it is the only key allowed to differ.
  auto strip = [](QByteArray j) {
    QJsonObject o = QJsonDocument::fromJson(j).object();
    o.remove(QStringLiteral("exported"));
    return o;
  };
  EXPECT_EQ(strip(*back.value), strip(*json.value));

  // Again: nothing new.
  auto second = ImportHistoryJson(*other, *json.value);
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(second.value->visitsAdded, 0);
  EXPECT_EQ(second.value->recordsAdded, 0);
  // visitsKnown counts the visit matched to one the second store already holds.
  EXPECT_EQ(second.value->visitsKnown, 1);

  // A later visit on the first PC: only it comes over.
  ASSERT_TRUE(store_->RecordCapture(Visit(d, Day(20)), test::SampleCapture(Day(20, 11)), test::SampleFigures(6, 130)).ok());
  auto third = ImportHistoryJson(*other, *ExportDriveJson(*store_, QStringLiteral("Press 3")).value);
  ASSERT_TRUE(third.ok());
  EXPECT_EQ(third.value->visitsAdded, 1);
  EXPECT_EQ(third.value->recordsAdded, 1);
  // The second store now holds both captures' figures for the drive, giving two points.
  auto series = other->FigureSeries(other->DriveByName(QStringLiteral("Press 3")).value->value().id,
                                    QStringLiteral("Position Tuning"), QStringLiteral("Velocity overshoot"));
  EXPECT_EQ(series.value->size(), 2u);
}

// Each broken export must be refused with the expected words in the error, and after all of them
// the second store still holds no drive.
TEST_P(HistoryStoreTest, AnImportThatFailsAddsNothing) {
  const HistoryId d = Drive(QStringLiteral("Press 3"));
  ASSERT_TRUE(store_->RecordCapture(Visit(d, Day(1)), test::SampleCapture(Day(1, 12)), {}).ok());
  const QByteArray good = *ExportDriveJson(*store_, QStringLiteral("Press 3")).value;

  test::StoreSpace otherSpace(GetParam());
  ASSERT_TRUE(otherSpace.Ready());
  auto other = otherSpace.Open();
  // Most cases are edits of the good export, so they depend on its exact text, such as
  // "\"version\": 1" with a space after the colon. If replace finds nothing, the JSON stays good
  // and that case imports, which fails both its own check and the empty-store check.
  const struct {
    const char* name;
    QByteArray json;
    const char* why;
  } cases[] = {
      {"not json", "hello", "not a Kelvara history export"},
      {"another format", R"({"format":"kelvara-parameters","version":1})", "not a Kelvara history export"},
      {"a newer export", QByteArray(good).replace("\"version\": 1", "\"version\": 9"), "newer Kelvara"},
      {"a key twice", QByteArray(good).replace("\"window\": \"Position Tuning\"", "\"window\": \"a\", \"window\": \"b\""), "twice"},
      {"a bad time", QByteArray(good).replace("\"taken\": \"2026", "\"taken\": \"x2026"), "ISO 8601"},
      {"a text for samples", QByteArray(good).replace("\"samples\": [", "\"samples\": [\"x\","), "not numbers"},
  };
  for (const auto& c : cases) {
    auto r = ImportHistoryJson(*other, c.json);
    EXPECT_FALSE(r.ok()) << c.name;
    EXPECT_TRUE(r.error.contains(QLatin1String(c.why))) << c.name << ": " << r.error.toStdString();
  }
  // None of the refused imports leaves a drive behind.
  auto drives = other->Drives();
  ASSERT_TRUE(drives.ok());
  EXPECT_TRUE(drives.value->empty());
  // Under another name, when this PC's drive of that name is another drive.
  auto as = ImportHistoryJson(*other, good, QStringLiteral("Press 3 (Plant 2)"));
  ASSERT_TRUE(as.ok()) << as.error.toStdString();
  // The import reports the name it was stored under.
  EXPECT_EQ(as.value->drive, QStringLiteral("Press 3 (Plant 2)"));
}

// Two threads each open their own store on the same url while the fixture's store stays open, and
// each records 40 captures on the same visit. All 80 must succeed and be found afterwards.
TEST_P(HistoryStoreTest, TwoWritersAtOnceBothSucceed) {
  const HistoryId d = Drive(QStringLiteral("Press 3"));
  const HistoryId v = Visit(d, Day(2));
  const HistoryUrl url = space_.url();
  constexpr int kEach = 40;
  auto writer = [&](std::atomic<int>* ok) {
    auto opened = HistoryStore::Open(url);
    // A thread whose open fails records nothing, so its count stays 0 and the check below fails.
    if (!opened.store) return;
    for (int k = 0; k < kEach; ++k) {
      if (opened.store->RecordCapture(v, test::SampleCapture(Day(2, 11)), test::SampleFigures(k, k)).ok()) ++*ok;
    }
  };
  std::atomic<int> a{0}, b{0};
  // Each thread has its own counter, so a shortfall shows which writer lost records.
  std::thread ta(writer, &a), tb(writer, &b);
  ta.join();
  tb.join();
  EXPECT_EQ(a.load(), kEach);
  EXPECT_EQ(b.load(), kEach);
  auto ids = store_->CaptureIds(v);
  ASSERT_TRUE(ids.ok());
  EXPECT_EQ(ids.value->size(), 2u * kEach);
}

// A database already holding another program's table must be refused with an error saying it was
// left as it is, and that error must not mention a password.
TEST_P(HistoryStoreTest, AForeignDatabaseIsRefusedAndLeftAlone) {
  store_.reset();
  test::StoreSpace foreign(GetParam());
  ASSERT_TRUE(foreign.Ready());
  // Another program's table in the place the history was to go.
  {
    // A named connection leaves Qt's default connection alone. The inner scope ends db before
    // removeDatabase, which Qt expects to be called with no QSqlDatabase of that name still alive.
    const QString connection = QStringLiteral("foreign-maker");
    {
      QSqlDatabase db = QSqlDatabase::addDatabase(GetParam() == Backend::kSqlite ? QStringLiteral("QSQLITE") : QStringLiteral("QPSQL"), connection);
      if (GetParam() == Backend::kSqlite) {
        db.setDatabaseName(foreign.url().path);
      } else {
        // Only the host, user and database name from the space's url are set, and no password.
        db.setHostName(foreign.url().host);
        db.setUserName(foreign.url().user);
        db.setDatabaseName(foreign.url().dbname);
      }
      ASSERT_TRUE(db.open());
      QSqlQuery q(db);
      ASSERT_TRUE(q.exec(QStringLiteral("CREATE TABLE customers (id INTEGER, name TEXT)")));
      db.close();
    }
    QSqlDatabase::removeDatabase(connection);
  }
  auto r = HistoryStore::Open(foreign.url());
  EXPECT_FALSE(r.store);
  EXPECT_TRUE(r.error.contains(QStringLiteral("left as it is"))) << r.error.toStdString();
  EXPECT_FALSE(r.error.contains(QStringLiteral("password")));
}

// The summary takes as-found from the first read and as-left from EndVisit, since no save was
// recorded. Each figure is paired from its first to its last capture in its window.
TEST_P(HistoryStoreTest, SummarisesAVisitAsFoundAndAsLeftForTheReport) {
  const HistoryId d = Drive(QStringLiteral("Press 3"));
  const HistoryId v = Visit(d, Day(2), QStringLiteral("vibration at 800 r/min"));
  ParameterSet set = test::FactoryPositionSet();
  ASSERT_TRUE(visit_events::ParametersRead(*store_, v, set, Day(2, 11)).ok());
  ASSERT_TRUE(store_->RecordCapture(v, test::SampleCapture(Day(2, 11)), test::SampleFigures(9.5, 140)).ok());
  CaptureRecord current = test::SampleCapture(Day(2, 12));
  current.window = QStringLiteral("Current Tuning");
  // A one-figure capture in another window makes the fourth figure entry.
  ASSERT_TRUE(store_->RecordCapture(v, current, {{QStringLiteral("Overshoot"), QStringLiteral("%"), 1, 12.0, false}}).ok());
  set.SetRaw(ParameterId::kPositionKd, 260);
  ASSERT_TRUE(visit_events::ParametersTuned(*store_, v, set, Day(2, 13)).ok());
  ASSERT_TRUE(store_->RecordCapture(v, test::SampleCapture(Day(2, 14)), test::SampleFigures(4.25, 90)).ok());
  ASSERT_TRUE(visit_events::EndVisit(*store_, v, QStringLiteral("Kd raised"), set, Day(2, 15)).ok());

  auto s = SummariseVisit(*store_, v);
  ASSERT_TRUE(s.ok()) << s.error.toStdString();
  EXPECT_EQ(s.value->driveName, QStringLiteral("Press 3"));
  EXPECT_EQ(s.value->visit.engineer, QStringLiteral("li.wei"));
  EXPECT_EQ(s.value->visit.note, QStringLiteral("vibration at 800 r/min"));
  EXPECT_EQ(s.value->visit.endNote, QStringLiteral("Kd raised"));
  ASSERT_TRUE(s.value->asFound && s.value->asLeft && s.value->diff);
  EXPECT_EQ(s.value->asFound->kind, SnapshotKind::kAsFound);
  EXPECT_EQ(s.value->asLeft->kind, SnapshotKind::kAsLeft);
  // Only Kd, set to 260, differs once volatile rows are hidden.
  EXPECT_EQ(s.value->diff->Changed(false), 1);
  ASSERT_EQ(s.value->figures.size(), 4u);  // three position figures, one current
  EXPECT_EQ(s.value->figures[0].window, QStringLiteral("Position Tuning"));
  // First and last come from the two position captures, 9.5 at 11:00 and 4.25 at 14:00, passing
  // over the Current Tuning capture taken between them.
  EXPECT_EQ(*s.value->figures[0].first.value, 9.5);
  EXPECT_EQ(*s.value->figures[0].last.value, 4.25);
  EXPECT_EQ(s.value->figures[3].window, QStringLiteral("Current Tuning"));
  EXPECT_EQ(*s.value->figures[3].last.value, 12.0);
}

// BackendName gives the name each instantiation is shown under.
INSTANTIATE_TEST_SUITE_P(Store, HistoryStoreTest, ::testing::Values(Backend::kSqlite, Backend::kPostgres),
                         test::BackendName);

}  // namespace
}  // namespace kelvara
