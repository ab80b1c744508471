// The history file under what real desktops do to it: a process killed while it records, two
// writers at once, and files at the store's path that are not what they seem.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

#include "history/history_sql.h"
#include "history/history_store.h"

namespace kelvara {
namespace {

// Builds an SQLite HistoryUrl with only its path set.
HistoryUrl Url(const QString& path) {
  HistoryUrl u;
  u.path = path;
  return u;
}

// Returns an empty array when the file cannot be opened.
QByteArray Bytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A failed ASSERT in this void helper returns only from the helper, not from the calling test.
void Write(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

// Returns -1 when the drive lookup fails or finds no drive. Otherwise it sums the captures of
// every visit, assuming each listing call succeeds.
long Captures(HistoryStore& store, const QString& drive) {
  auto d = store.DriveByName(drive);
  if (!d.ok() || !*d.value) return -1;
  auto visits = store.Visits((*d.value)->id);
  long n = 0;
  for (const VisitRow& v : *visits.value) n += static_cast<long>(store.CaptureIds(v.id).value->size());
  return n;
}

// The last "committed N" a writer printed.
long LastCommitted(const QByteArray& out) {
  // A later "committed" line overwrites an earlier one, so this returns the last count printed, or
  // 0 when there is none.
  long last = 0;
  for (const QByteArray& line : out.split('\n')) {
    if (line.startsWith("committed ")) last = line.mid(10).toLong();
  }
  return last;
}

// A helper process records captures and prints its committed count. It is killed mid-loop in three
// rounds on the same file, and each round must leave an intact store.
TEST(HistoryReliability, AKilledRecorderLosesNothingCommittedAndLeavesAStoreThatOpens) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("history.sqlite"));
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    QProcess writer;
    writer.start(QStringLiteral(KELVARA_HISTORY_WRITER), {QStringLiteral("sqlite:") + path, QStringLiteral("Press 3"), QStringLiteral("0")});
    ASSERT_TRUE(writer.waitForStarted());
    QByteArray out;
    // Killed at a different point of its loop each round.
    const long until = 5 + 17 * round;
    while (LastCommitted(out) < until) {
      ASSERT_TRUE(writer.waitForReadyRead(30000)) << writer.readAllStandardError().toStdString();
      out += writer.readAllStandardOutput();
    }
    ::kill(static_cast<pid_t>(writer.processId()), SIGKILL);
    writer.waitForFinished();
    out += writer.readAllStandardOutput();
    const long committed = LastCommitted(out);

    auto opened = HistoryStore::Open(Url(path));
    ASSERT_TRUE(opened.store) << opened.error.toStdString();
    // On a sound file SQLite's integrity check returns a single row reading "ok".
    auto check = opened.store->sql().Select(QStringLiteral("PRAGMA integrity_check"));
    ASSERT_TRUE(check && check->next());
    EXPECT_EQ(check->value(0).toString(), QStringLiteral("ok"));
    // finish() releases the statement before the store is queried again.
    check->finish();
    // Every capture it said was committed is there; at most the one in flight more.
    auto d = opened.store->DriveByName(QStringLiteral("Press 3"));
    ASSERT_TRUE(d.ok() && *d.value);
    auto visits = opened.store->Visits((*d.value)->id);
    // Each round starts one visit, so after round k there are k+1 visits. The newest visit belongs
    // to the process just killed.
    ASSERT_EQ(visits.value->size(), static_cast<std::size_t>(round + 1));
    const long here = static_cast<long>(opened.store->CaptureIds(visits.value->back().id).value->size());
    EXPECT_GE(here, committed);
    // The killed process may have committed one more capture than it managed to print, but never
    // more than one.
    EXPECT_LE(here, committed + 1);
  }
}

// Two processes each write 150 captures for different drives at the same moment. Both must exit 0,
// and every capture must be counted.
TEST(HistoryReliability, TwoRecordingProcessesAtOnceBothSucceed) {
  QTemporaryDir dir;
  const QString url = QStringLiteral("sqlite:") + dir.filePath(QStringLiteral("history.sqlite"));
  // Created first, so that both find a migrated store; the race over creating it is the next test's.
  ASSERT_TRUE(HistoryStore::Open(Url(dir.filePath(QStringLiteral("history.sqlite")))).store);
  QProcess a, b;
  a.start(QStringLiteral(KELVARA_HISTORY_WRITER), {url, QStringLiteral("Press 3"), QStringLiteral("150")});
  b.start(QStringLiteral(KELVARA_HISTORY_WRITER), {url, QStringLiteral("Lathe 7"), QStringLiteral("150")});
  ASSERT_TRUE(a.waitForFinished(120000));
  ASSERT_TRUE(b.waitForFinished(120000));
  EXPECT_EQ(a.exitCode(), 0) << a.readAllStandardError().toStdString();
  EXPECT_EQ(b.exitCode(), 0) << b.readAllStandardError().toStdString();
  auto store = HistoryStore::Open(Url(dir.filePath(QStringLiteral("history.sqlite"))));
  ASSERT_TRUE(store.store);
  EXPECT_EQ(Captures(*store.store, QStringLiteral("Press 3")), 150);
  EXPECT_EQ(Captures(*store.store, QStringLiteral("Lathe 7")), 150);
}

// Both processes start on a missing file and each records five captures for the same drive. The
// total of 10 under one drive shows that both used the one store and did not make a second drive.
TEST(HistoryReliability, TwoProcessesCreatingTheStoreAtOnceBothUseIt) {
  QTemporaryDir dir;
  const QString url = QStringLiteral("sqlite:") + dir.filePath(QStringLiteral("history.sqlite"));
  QProcess a, b;
  a.start(QStringLiteral(KELVARA_HISTORY_WRITER), {url, QStringLiteral("Press 3"), QStringLiteral("5")});
  b.start(QStringLiteral(KELVARA_HISTORY_WRITER), {url, QStringLiteral("Press 3"), QStringLiteral("5")});
  ASSERT_TRUE(a.waitForFinished(60000));
  ASSERT_TRUE(b.waitForFinished(60000));
  EXPECT_EQ(a.exitCode(), 0) << a.readAllStandardError().toStdString();
  EXPECT_EQ(b.exitCode(), 0) << b.readAllStandardError().toStdString();
  auto store = HistoryStore::Open(Url(dir.filePath(QStringLiteral("history.sqlite"))));
  ASSERT_TRUE(store.store);
  EXPECT_EQ(Captures(*store.store, QStringLiteral("Press 3")), 10);
}

// Another program's SQLite file, made with its own SQL.
void MakeSqlite(const QString& path, const QStringList& statements) {
  // The named connection is closed inside an inner block, so its QSqlDatabase handle is gone
  // before removeDatabase runs.
  const QString name = QStringLiteral("maker");
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(path);
    ASSERT_TRUE(db.open());
    QSqlQuery q(db);
    for (const QString& s : statements) ASSERT_TRUE(q.exec(s)) << s.toStdString();
    db.close();
  }
  QSqlDatabase::removeDatabase(name);
}

TEST(HistoryReliability, AFileThatIsNoKelvaraHistoryIsRefusedAndLeftByteForByte) {
  QTemporaryDir dir;
  // A real store, to damage.
  const QString real = dir.filePath(QStringLiteral("real.sqlite"));
  {
    auto s = HistoryStore::Open(Url(real));
    ASSERT_TRUE(s.store);
    DriveDetails d;
    d.name = QStringLiteral("Press 3");
    ASSERT_TRUE(s.store->AddDrive(d).ok());
    // TRUNCATE checkpointing moves the write-ahead log into the main file. The damage applied next
    // then hits the stored data itself.
    ASSERT_TRUE(s.store->sql().Run(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")));
  }
  QByteArray damaged = Bytes(real);
  ASSERT_GT(damaged.size(), 4096);
  // Every seventh byte from offset 100 is flipped. This leaves SQLite's 100-byte header intact, so
  // the file still looks like SQLite.
  for (int i = 100; i < damaged.size(); i += 7) damaged[i] = static_cast<char>(damaged[i] ^ 0x5a);

  const struct {
    const char* name;
    std::function<void(const QString&)> make;
    const char* why;
  } cases[] = {
      {"a text file", [](const QString& p) { Write(p, "service notes\nnot a database\n"); }, "not an SQLite database"},
      {"a picture", [](const QString& p) { Write(p, QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(500, '\0')); }, "not an SQLite database"},
      {"a cut-off header", [](const QString& p) { Write(p, QByteArray("SQLite format 3\0", 16)); }, "damaged"},
      {"a damaged store", [&](const QString& p) { Write(p, damaged); }, "damaged"},
      {"another program's database",
       [](const QString& p) { MakeSqlite(p, {"CREATE TABLE customers (id INTEGER, name TEXT)", "INSERT INTO customers VALUES (1, 'x')"}); },
       "another program"},
      {"another program's marked database",
       [](const QString& p) { MakeSqlite(p, {"PRAGMA application_id = 1234"}); }, "another program"},
  };
  // Each file must be refused for the expected reason, with a message saying it was left as it is.
  // Its bytes must be unchanged and no backup may be made.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = dir.filePath(QString::fromLatin1(c.name).replace(u' ', u'_') + QStringLiteral(".sqlite"));
    c.make(path);
    const QByteArray before = Bytes(path);
    auto r = HistoryStore::Open(Url(path));
    EXPECT_FALSE(r.store);
    EXPECT_TRUE(r.error.contains(QLatin1String(c.why))) << r.error.toStdString();
    EXPECT_TRUE(r.error.contains(QStringLiteral("left as it is"))) << r.error.toStdString();
    EXPECT_EQ(Bytes(path), before);
    EXPECT_TRUE(r.backup.isEmpty());
  }
  // A folder where the file should be.
  const QString folder = dir.filePath(QStringLiteral("folder.sqlite"));
  // A directory at the store's path is refused as not a regular file.
  ASSERT_TRUE(QDir().mkdir(folder));
  auto r = HistoryStore::Open(Url(folder));
  EXPECT_FALSE(r.store);
  EXPECT_TRUE(r.error.contains(QStringLiteral("not a regular file"))) << r.error.toStdString();
  // A missing folder is not made up for a path the user gave.
  r = HistoryStore::Open(Url(dir.filePath(QStringLiteral("no/such/history.sqlite"))));
  EXPECT_FALSE(r.store);
  // A missing parent folder must not be created for a path the user gave.
  EXPECT_FALSE(QDir(dir.filePath(QStringLiteral("no"))).exists());
}

// An empty file is not refused like the foreign files above. It becomes a new store in WAL mode,
// with no backup made.
TEST(HistoryReliability, AnEmptyFileBecomesAStoreWithWalAndForeignKeys) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("history.sqlite"));
  Write(path, QByteArray());
  auto r = HistoryStore::Open(Url(path));
  ASSERT_TRUE(r.store) << r.error.toStdString();
  EXPECT_TRUE(r.backup.isEmpty());
  auto mode = r.store->sql().Select(QStringLiteral("PRAGMA journal_mode"));
  ASSERT_TRUE(mode && mode->next());
  EXPECT_EQ(mode->value(0).toString(), QStringLiteral("wal"));
  mode->finish();
  // A record that names a visit that does not exist is refused, not kept dangling.
  EXPECT_FALSE(r.store->RecordReport(4242, QStringLiteral("r.html")).ok());
}

}  // namespace
}  // namespace kelvara
