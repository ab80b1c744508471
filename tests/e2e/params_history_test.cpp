// "kelvara params save/load --drive NAME" against the emulator: the visit they record in the
// service history, a history that cannot be used, and the command killed in the middle.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <map>

#include "e2e/command_line_process.h"
#include "e2e/emulator_process.h"
#include "history/history_sql.h"
#include "history/history_store.h"
#include "history/history_url.h"
#include "history/visit_events.h"
#include "params/factory_set.h"
#include "params/parameter_file.h"

namespace kelvara {
namespace {

using test::CliRun;
using test::EmulatorProcess;

const QString kDrive = QStringLiteral("Press 3");

// Differs from the emulator's factory values in two registers the drive reads back, and loads
// a test move of its own.
ParameterSet FileSet() {
  ParameterSet s = test::FactoryPositionSet();
  s.SetRaw(ParameterId::kPositionKp, 900);
  s.SetRaw(ParameterId::kGearNumerator, 3);
  s.SetRaw(ParameterId::kRepeat, 5);
  return s;
}

std::vector<QString> Kinds(const std::vector<SnapshotSummary>& all, HistoryId visit) {
  std::vector<QString> kinds;
  for (const SnapshotSummary& s : all) {
    if (s.visitId == visit) kinds.push_back(SnapshotKindName(s.kind));
  }
  return kinds;
}

int Raw(const SnapshotRow& snapshot, const char* key) {
  for (const SnapshotValue& v : snapshot.values) {
    if (v.key == QLatin1String(key)) return v.raw[0];
  }
  return -1;
}

class ParamsHistoryE2E : public ::testing::Test {
 protected:
  QString Path(const char* name) const { return files.filePath(QString::fromLatin1(name)); }
  QString Url() const { return QStringLiteral("sqlite:") + Path("history.sqlite"); }
  CliRun Params(QStringList args) {
    for (QString& a : args) a.replace(QLatin1Char('@'), files.path());
    return test::RunKelvara(QStringList{QStringLiteral("params")} + args);
  }
  std::unique_ptr<HistoryStore> Open() {
    HistoryUrl url;
    url.path = Path("history.sqlite");
    auto opened = HistoryStore::Open(url);
    EXPECT_TRUE(opened.store) << opened.error.toStdString();
    return std::move(opened.store);
  }
  QTemporaryDir files;
};

TEST_F(ParamsHistoryE2E, SaveAndLoadRecordTheirVisitsAsTheWindowsDo) {
  EmulatorProcess emulator;
  ASSERT_TRUE(emulator.started()) << emulator.error().toStdString();

  // Without --drive nothing is recorded, even with a history chosen for the windows.
  QProcessEnvironment env = test::CommandLineEnvironment();
  env.insert(QString::fromLatin1(kHistoryEnvVar), Url());
  const CliRun plain = test::RunKelvara({"params", "save", Path("plain.json"), "--port", "COM1"}, {}, env);
  ASSERT_EQ(plain.exitCode, 0) << plain.err.toStdString();
  EXPECT_FALSE(QFile::exists(Path("history.sqlite")));

  const CliRun save = Params({"save", "@/drive.json", "--port", "COM1", "--drive", kDrive, "--history", Url()});
  ASSERT_EQ(save.exitCode, 0) << save.err.toStdString();
  EXPECT_TRUE(save.err.isEmpty()) << save.err.toStdString();
  EXPECT_TRUE(LoadParameterFile(Path("drive.json")).set);

  ASSERT_TRUE(WriteParameterFile(Path("file.json"), FileSet()) == std::nullopt);
  const CliRun load = Params({"load", "@/file.json", "--port", "COM1", "--yes", "--store", "--drive", kDrive,
                              "--history", Url()});
  ASSERT_EQ(load.exitCode, 0) << load.err.toStdString();
  EXPECT_TRUE(load.err.isEmpty()) << load.err.toStdString();

  auto store = Open();
  ASSERT_TRUE(store);
  const auto drive = store->DriveByName(kDrive);
  ASSERT_TRUE(drive.ok() && *drive.value) << drive.error.toStdString();
  const HistoryId driveId = (*drive.value)->id;
  const auto visits = store->Visits(driveId);
  ASSERT_TRUE(visits.ok());
  ASSERT_EQ(visits.value->size(), 2u);
  std::map<QString, VisitRow> byNote;
  for (const VisitRow& v : *visits.value) {
    EXPECT_EQ(v.source, "command line");
    EXPECT_EQ(v.engineer, DefaultEngineerName());
    EXPECT_TRUE(v.ended) << v.note.toStdString();
    byNote[v.note] = v;
  }
  ASSERT_TRUE(byNote.count("params save drive.json") && byNote.count("params load file.json"))
      << byNote.begin()->first.toStdString();
  const HistoryId saveVisit = byNote["params save drive.json"].id;
  const HistoryId loadVisit = byNote["params load file.json"].id;

  const auto snapshots = store->Snapshots(driveId);
  ASSERT_TRUE(snapshots.ok());
  // A save changes nothing: found and left alike. The load's "as left" is the stored values
  // (SaveToDrive), which the visit's end does not repeat.
  EXPECT_EQ(Kinds(*snapshots.value, saveVisit), (std::vector<QString>{"as found", "as left"}));
  EXPECT_EQ(Kinds(*snapshots.value, loadVisit), (std::vector<QString>{"as found", "after load", "as left"}));
  std::map<QString, SnapshotRow> loadSnapshots;
  for (const SnapshotSummary& s : *snapshots.value) {
    if (s.visitId != loadVisit) continue;
    const auto row = store->Snapshot(s.id);
    ASSERT_TRUE(row.ok() && *row.value);
    loadSnapshots[SnapshotKindName(s.kind)] = **row.value;
  }
  EXPECT_EQ(Raw(loadSnapshots["as found"], "PositionKp"), 600);
  EXPECT_EQ(Raw(loadSnapshots["after load"], "PositionKp"), 900);
  EXPECT_EQ(Raw(loadSnapshots["after load"], "CAM_numerator"), 3);
  EXPECT_EQ(Raw(loadSnapshots["as left"], "PositionKp"), 900);
  EXPECT_EQ(loadSnapshots["as left"].note, "SaveToDrive");

  // The load itself: the file's name and each register written.
  const auto timeline = store->Timeline(driveId);
  ASSERT_TRUE(timeline.ok());
  std::optional<LoadRecord> loaded;
  for (const TimelineVisit& v : *timeline.value) {
    for (const TimelineEvent& e : v.events) {
      if (e.type == TimelineEvent::Type::kLoad) loaded = *store->Load(e.id).value;
    }
  }
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->source, "file.json");
  std::map<int, std::pair<int, LoadOutcome>> results;
  for (const LoadRegisterResult& r : loaded->results) results[r.reg] = {r.value, r.outcome};
  EXPECT_EQ(results[6], (std::pair<int, LoadOutcome>{900, LoadOutcome::kWritten}));
  EXPECT_EQ(results[14], (std::pair<int, LoadOutcome>{3, LoadOutcome::kWritten}));
  EXPECT_FALSE(results.count(7)) << "an unchanged register is not written";

  // The same from the history's own command line.
  const CliRun listed = test::RunKelvara({"history", "snapshots", "--drive", kDrive, "--history", Url()});
  ASSERT_EQ(listed.exitCode, 0) << listed.err.toStdString();
  EXPECT_EQ(listed.out.count("as found"), 2) << listed.out.toStdString();
  EXPECT_EQ(listed.out.count("after load"), 1) << listed.out.toStdString();
  const CliRun visitsListed = test::RunKelvara({"history", "visits", "--drive", kDrive, "--history", Url()});
  EXPECT_EQ(visitsListed.out.count("command line"), 2) << visitsListed.out.toStdString();
}

struct BrokenHistory {
  const char* name;
  const char* url;      // "@" stands for the scratch folder
  QByteArray contents;  // written to @/other.sqlite first when not empty
};
void PrintTo(const BrokenHistory& c, std::ostream* os) { *os << c.name; }

class BrokenHistoryE2E : public ParamsHistoryE2E, public ::testing::WithParamInterface<BrokenHistory> {};

// The history is never the command's failure: one line says so, the file is saved, the load
// writes, and the exit status is what it would have been.
TEST_P(BrokenHistoryE2E, SaysSoOnceAndTheCommandGoesOn) {
  const BrokenHistory& c = GetParam();
  if (!c.contents.isEmpty()) {
    QFile f(Path("other.sqlite"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(c.contents);
  }
  EmulatorProcess emulator;
  ASSERT_TRUE(emulator.started()) << emulator.error().toStdString();

  const CliRun save = Params({"save", "@/drive.json", "--port", "COM1", "--drive", kDrive, "--history", c.url});
  EXPECT_EQ(save.exitCode, 0) << save.err.toStdString();
  EXPECT_TRUE(save.out.contains("Saved")) << save.out.toStdString();
  EXPECT_TRUE(LoadParameterFile(Path("drive.json")).set);
  EXPECT_EQ(save.err.count('\n'), 1) << save.err.toStdString();
  EXPECT_TRUE(save.err.startsWith("kelvara params: ")) << save.err.toStdString();
  EXPECT_TRUE(save.err.contains("service history", Qt::CaseInsensitive)) << save.err.toStdString();

  // A load records more events; the history is still named once.
  ASSERT_TRUE(WriteParameterFile(Path("file.json"), FileSet()) == std::nullopt);
  const CliRun load = Params({"load", "@/file.json", "--port", "COM1", "--yes", "--drive", kDrive, "--history", c.url});
  EXPECT_EQ(load.exitCode, 0) << load.err.toStdString();
  EXPECT_EQ(load.err.count('\n'), 1) << load.err.toStdString();
  EXPECT_FALSE(emulator.Writes().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenHistoryE2E,
    ::testing::Values(BrokenHistory{"NotAHistoryUrl", "mysql://db.example/kelvara", {}},
                      BrokenHistory{"FolderMissing", "sqlite:@/no/such/folder/history.sqlite", {}},
                      BrokenHistory{"NotADatabase", "sqlite:@/other.sqlite", QByteArray(4096, 'x')}),
    [](const auto& info) { return std::string(info.param.name); });

// Killed in the middle of a load, after its visit began: the history opens, whole, with what
// was committed before, the drive's values as found, which a load commits before it writes.
TEST_F(ParamsHistoryE2E, AKilledLoadLeavesAHistoryThatOpensWithWhatWasCommitted) {
  ASSERT_TRUE(WriteParameterFile(Path("file.json"), FileSet()) == std::nullopt);
  // Behind a USB adapter at 9600 baud the load's writes and reads take a second or so after
  // its first record: time enough to see that record and kill the tool before it ends.
  EmulatorProcess emulator({"--adapter-latency-ms", "16"});
  ASSERT_TRUE(emulator.started()) << emulator.error().toStdString();
  auto watch = Open();  // made here, so that the tool finds a history and only records
  ASSERT_TRUE(watch);
  QProcess tool;
  tool.setProcessEnvironment(test::CommandLineEnvironment());
  tool.start(QStringLiteral(KELVARA_PATH),
             {"params", "load", Path("file.json"), "--port", "COM1", "--baud", "9600", "--yes", "--drive", kDrive,
              "--history", Url()});
  ASSERT_TRUE(tool.waitForStarted());
  auto asFound = [&] {
    const auto drive = watch->DriveByName(kDrive);
    if (!drive.ok() || !*drive.value) return false;
    const auto snapshots = watch->Snapshots((*drive.value)->id);
    return snapshots.ok() && !snapshots.value->empty();
  };
  bool found = false;
  for (int waited = 0; waited < 60000 && tool.state() == QProcess::Running; waited += 2) {
    if ((found = asFound())) break;
    QThread::msleep(2);
  }
  ASSERT_TRUE(found) << tool.readAllStandardError().toStdString();
  ::kill(static_cast<pid_t>(tool.processId()), SIGKILL);
  ASSERT_TRUE(tool.waitForFinished(10000));
  EXPECT_EQ(tool.exitStatus(), QProcess::CrashExit) << "the load had ended before it was killed";
  watch.reset();

  auto store = Open();
  ASSERT_TRUE(store);
  auto check = store->sql().Select(QStringLiteral("PRAGMA integrity_check"));
  ASSERT_TRUE(check && check->next());
  EXPECT_EQ(check->value(0).toString(), QStringLiteral("ok"));
  check->finish();
  const auto drive = store->DriveByName(kDrive);
  ASSERT_TRUE(drive.ok() && *drive.value) << drive.error.toStdString();
  const auto visits = store->Visits((*drive.value)->id);
  ASSERT_TRUE(visits.ok());
  ASSERT_EQ(visits.value->size(), 1u);
  const VisitRow& visit = visits.value->front();
  EXPECT_FALSE(visit.ended) << "it was killed before the visit's end";
  const auto snapshots = store->Snapshots((*drive.value)->id);
  ASSERT_TRUE(snapshots.ok());
  ASSERT_FALSE(Kinds(*snapshots.value, visit.id).empty());
  EXPECT_EQ(Kinds(*snapshots.value, visit.id).front(), "as found");
  const auto first = store->Snapshot(snapshots.value->front().id);
  ASSERT_TRUE(first.ok() && *first.value);
  EXPECT_EQ(Raw(**first.value, "PositionKp"), 600);
}

}  // namespace
}  // namespace kelvara
