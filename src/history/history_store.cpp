#include "history/history_store.h"

#include <QAtomicInt>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QUuid>

#include <unistd.h>

#include "history/history_json.h"
#include "history/history_schema.h"
#include "history/history_sql.h"
#include "history/sample_codec.h"
#include "history/search_terms.h"

namespace kelvara {

namespace {

// Qt keys connections by name, so each needs a distinct one. The atomic counter keeps names apart
// across threads: kelvara-history-0, then kelvara-history-1.
QString NewConnectionName() {
  static QAtomicInt counter;
  return QStringLiteral("kelvara-history-%1").arg(counter.fetchAndAddRelaxed(1));
}

// An invalid QDateTime, such as a default-constructed one, means now; a valid one gives its
// milliseconds since the epoch.
qint64 AtMs(const QDateTime& at) {
  return at.isValid() ? at.toMSecsSinceEpoch() : QDateTime::currentMSecsSinceEpoch();
}

// An empty uid gets a fresh random one; a given uid is stored as it is.
QString UidOr(const QString& uid) { return uid.isEmpty() ? NewHistoryUid() : uid; }

// A connection that is removed again when the scope ends (after its queries are gone).
class ProbeConnection {
 public:
  ProbeConnection() : name_(NewConnectionName()) {}
  // The QSqlDatabase handle is closed and dropped in an inner scope before removeDatabase, because
  // Qt warns about, and keeps, a connection that still has a live handle.
  ~ProbeConnection() {
    {
      QSqlDatabase db = QSqlDatabase::database(name_, false);
      if (db.isValid()) db.close();
    }
    QSqlDatabase::removeDatabase(name_);
  }
  const QString& name() const { return name_; }

 private:
  QString name_;
};

// What the probe learned: SQLite's application_id and user_version header fields, the number of
// tables, and whether the kelvara_store marker table exists.
struct SqliteFacts {
  int applicationId = 0;
  int userVersion = 0;
  int tables = 0;
  bool marker = false;
};

// Reads what the file says of itself without writing to it: a read-only connection.
std::optional<SqliteFacts> ProbeSqlite(const QString& path, int busyMs, QString* why) {
  // Declared before the inner scope, so its destructor removes the connection only after db, sql
  // and q below are gone.
  ProbeConnection probe;
  std::optional<SqliteFacts> facts;
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), probe.name());
    db.setDatabaseName(path);
    // Read-only, so probing never changes the file. The busy timeout makes a probe wait for a
    // writer holding the file.
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=%1").arg(busyMs));
    if (!db.open()) {
      *why = db.lastError().text();
      return std::nullopt;
    }
    SqlRunner sql(db, true);
    SqliteFacts f;
    // One statement, so one snapshot: another Kelvara creating the store commits its marker,
    // tables and version at once, and separate reads could see half of that.
    auto q = sql.Select(QStringLiteral(
        "SELECT (SELECT application_id FROM pragma_application_id), "
        "(SELECT user_version FROM pragma_user_version), "
        "(SELECT count(*) FROM sqlite_master WHERE type = 'table'), "
        "(SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'kelvara_store')"));
    // A failed statement or a missing row means the file cannot be read as a database, and the
    // caller reports it as damaged.
    if (!q || !q->next()) {
      *why = sql.error();
      return std::nullopt;
    }
    f.applicationId = q->value(0).toInt();
    f.userVersion = q->value(1).toInt();
    f.tables = q->value(2).toInt();
    f.marker = q->value(3).toInt() > 0;
    q->finish();
    facts = f;
  }
  return facts;
}

// The switch to WAL needs the file to itself, and SQLite reports another connection in the
// way at once instead of waiting the busy timeout: two Kelvaras opening a new store together
// meet exactly there. So wait here, as the busy timeout would.
bool SwitchToWal(SqlRunner& sql, int busyMs) {
  QElapsedTimer waited;
  waited.start();
  for (;;) {
    if (sql.Run(QStringLiteral("PRAGMA journal_mode = WAL"))) return true;
    // Only a busy failure is retried, every 5 ms until busyMs has passed. With busyMs 5000 that is
    // up to about a thousand tries; any other error fails at once.
    if (!sql.busy() || waited.elapsed() >= busyMs) return false;
    QThread::msleep(5);
  }
}

// Opens the path read-only and fsyncs its handle. It is also called with the backup's folder after
// the rename. Returns false if the open or the sync fails.
bool SyncFile(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return false;
  return ::fsync(f.handle()) == 0;
}

// A copy of the file beside it before it is migrated: VACUUM INTO a temporary name, synced,
// then renamed, so that a backup either is whole or is not there.
std::optional<QString> BackUp(SqlRunner& sql, const QString& path, int version, QString* backup) {
  // The name is <path>.v<version being left>-<local yyyyMMdd-HHmmss>.bak. If that exists, -2, -3
  // and so on are inserted before .bak until a free name is found.
  const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
  QString target = QStringLiteral("%1.v%2-%3.bak").arg(path).arg(version).arg(stamp);
  for (int n = 2; QFileInfo::exists(target); ++n) {
    target = QStringLiteral("%1.v%2-%3-%4.bak").arg(path).arg(version).arg(stamp).arg(n);
  }
  const QString part = target + QStringLiteral(".part");
  // A leftover .part from an earlier failed backup is removed first, since VACUUM INTO refuses a
  // target that exists and is not empty.
  QFile::remove(part);
  if (!sql.Exec(QStringLiteral("VACUUM INTO ?"), {part})) {
    QFile::remove(part);
    return QStringLiteral("cannot back it up to %1 before migrating (%2)")
        .arg(QDir::toNativeSeparators(target), sql.error());
  }
  // The copy is fsynced before its rename and the folder after it, so the .bak name is only given
  // to complete data.
  if (!SyncFile(part) || !QFile::rename(part, target)) {
    QFile::remove(part);
    return QStringLiteral("cannot back it up to %1 before migrating")
        .arg(QDir::toNativeSeparators(target));
  }
  SyncFile(QFileInfo(target).absolutePath());
  *backup = target;
  // An empty optional means success, with *backup set; otherwise it holds the sentence to report.
  return std::nullopt;
}

// Used both by the probe and under the migration lock, so a store upgraded meanwhile by a newer
// Kelvara is refused the same way.
QString TooNew(int version) {
  return QStringLiteral("it was written by a newer Kelvara (history version %1; this Kelvara "
                        "knows versions up to %2). Update Kelvara to use it; it is left as it is")
      .arg(version)
      .arg(kHistorySchemaVersion);
}

// Every SQLite file starts with this 16-byte string, trailing NUL included; the explicit length
// keeps the NUL in the QByteArray.
bool IsSqliteHeader(const QByteArray& head) {
  static const QByteArray kMagic("SQLite format 3\0", 16);
  return head.startsWith(kMagic);
}

}  // namespace

// A random UUID written as 32 hex digits, without braces or dashes.
QString NewHistoryUid() { return QUuid::createUuid().toString(QUuid::Id128); }

HistoryStore::HistoryStore(const HistoryUrl& url, const QString& connection)
    : url_(url), connection_(connection) {}

// sql_ is released first so no runner holds the handle. The local handle is then dropped in its
// own scope before removeDatabase, as in ProbeConnection.
HistoryStore::~HistoryStore() {
  sql_.reset();
  {
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    if (db.isValid()) db.close();
  }
  QSqlDatabase::removeDatabase(connection_);
}

HistoryStore::OpenResult HistoryStore::Open(const HistoryUrl& url, const HistoryOpenOptions& options) {
  return url.IsSqlite() ? OpenSqlite(url, options) : OpenPostgres(url, options);
}

HistoryStore::OpenResult HistoryStore::OpenSqlite(const HistoryUrl& url,
                                                  const HistoryOpenOptions& options) {
  const QString shown = QDir::toNativeSeparators(url.path);
  auto fail = [&](const QString& why) {
    OpenResult r;
    r.error = QStringLiteral("The service history %1 is not used: %2.").arg(shown, why);
    return r;
  };
  if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE"))) {
    return fail(QStringLiteral("Qt's SQLite driver is not installed (Debian package libqt6sql6-sqlite)"));
  }
  const QFileInfo info(url.path);
  // fresh means there is no history yet worth protecting, so the quick check and the backup are
  // skipped. version is the schema version the probe found.
  bool fresh = true;
  int version = 0;
  if (info.exists()) {
    if (!info.isFile()) return fail(QStringLiteral("it is not a regular file; it is left as it is"));
    QFile file(url.path);
    if (!file.open(QIODevice::ReadOnly)) return fail(QStringLiteral("cannot read it (%1)").arg(file.errorString()));
    // 100 bytes is SQLite's header size: a non-empty file that starts with the magic string but is
    // shorter than that is cut off.
    const QByteArray head = file.read(100);
    file.close();
    // An empty file is handled like a missing one, and SQLite opens it as a new database.
    if (!head.isEmpty()) {
      if (!IsSqliteHeader(head)) {
        return fail(QStringLiteral("it is not a Kelvara history (not an SQLite database); it is left as it is"));
      }
      if (head.size() < 100) return fail(QStringLiteral("it is damaged (cut off); it is left as it is"));
      QString why;
      const auto facts = ProbeSqlite(url.path, options.busyTimeoutMs, &why);
      if (!facts) return fail(QStringLiteral("it is damaged (%1); it is left as it is").arg(why));
      // A foreign application id is accepted only on a blank database: id 0, version 0 and no
      // tables. Any other program's file is refused.
      if (facts->applicationId != kHistoryApplicationId) {
        if (facts->applicationId != 0 || facts->tables != 0 || facts->userVersion != 0) {
          return fail(QStringLiteral("it is not a Kelvara history (another program's SQLite "
                                     "database); it is left as it is"));
        }
      } else {
        if (facts->userVersion > kHistorySchemaVersion) return fail(TooNew(facts->userVersion));
        // With Kelvara's id, a version above zero needs the marker table, and version zero must
        // have no tables yet.
        if (facts->userVersion > 0 && !facts->marker) {
          return fail(QStringLiteral("it is damaged (its Kelvara marker is missing); it is left as it is"));
        }
        if (facts->userVersion == 0 && facts->tables != 0) {
          return fail(QStringLiteral("it is damaged (tables without a version); it is left as it is"));
        }
        fresh = facts->userVersion == 0;
        version = facts->userVersion;
      }
    }
  } else {
    // Only the folder of a missing file is created, and only when createFolder is set; SQLite
    // creates the file itself on open.
    const QDir folder = info.absoluteDir();
    if (!folder.exists()) {
      if (!options.createFolder || !QDir().mkpath(folder.absolutePath())) {
        return fail(QStringLiteral("its folder %1 does not exist").arg(QDir::toNativeSeparators(folder.absolutePath())));
      }
    }
  }

  const QString name = NewConnectionName();
  std::unique_ptr<HistoryStore> store(new HistoryStore(url, name));
  QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
  db.setDatabaseName(url.path);
  db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(options.busyTimeoutMs));
  if (!db.open()) return fail(QStringLiteral("cannot open it (%1)").arg(db.lastError().text()));
  // The store owns the runner from here, so each early fail below tears the connection down
  // through the store's destructor.
  store->sql_ = std::make_unique<SqlRunner>(db, true);
  // foreign_keys is per connection and off by default in SQLite, so every open turns it on for the
  // REFERENCES clauses to be enforced.
  SqlRunner& sql = *store->sql_;
  // WAL: readers never wait for the writer; FULL: a commit survives a power cut, not only a
  // crash of the program.
  if (!sql.Run(QStringLiteral("PRAGMA foreign_keys = ON")) ||
      !sql.Run(QStringLiteral("PRAGMA busy_timeout = %1").arg(options.busyTimeoutMs)) ||
      !SwitchToWal(sql, options.busyTimeoutMs) ||
      !sql.Run(QStringLiteral("PRAGMA synchronous = FULL"))) {
    return fail(QStringLiteral("cannot set it up (%1)").arg(sql.error()));
  }
  OpenResult result;
  // A fresh or already current file skips this. For example, a version 2 file opened with
  // migrateTo 3 is checked and copied once, before the first step.
  if (!fresh && version < options.migrateTo) {
    // Only a sound file is migrated, and only after a copy of it is safe.
    auto check = sql.Select(QStringLiteral("PRAGMA quick_check"));
    if (!check || !check->next() || check->value(0).toString() != QLatin1String("ok")) {
      // When the check returns rows, its first row holds SQLite's first problem report, which goes
      // into the message.
      const QString why = check ? check->value(0).toString() : sql.error();
      return fail(QStringLiteral("it is damaged (%1); it is left as it is").arg(why));
    }
    check->finish();
    if (const auto why = BackUp(sql, url.path, version, &result.backup)) return fail(*why);
  }
  // Each pass takes the write lock, moves one version forward and commits, then the version is
  // read afresh. Going from 1 to 3 takes two migrating passes and a third that finds 3 and stops.
  for (;;) {
    SqlTransaction t(sql);
    if (!t.ok()) return fail(QStringLiteral("cannot lock it for the schema (%1)").arg(sql.error()));
    // Read again under the lock: another Kelvara may have migrated it meanwhile.
    auto q = sql.Select(QStringLiteral("PRAGMA user_version"));
    if (!q || !q->next()) return fail(sql.error());
    const int now = q->value(0).toInt();
    q->finish();
    if (now > kHistorySchemaVersion) return fail(TooNew(now));
    // At or past the target the loop ends without writing, and the transaction rolls back on scope
    // exit, changing nothing.
    if (now >= options.migrateTo) {
      version = now;
      break;
    }
    // A new store must hold no schema objects at all. It is then stamped with Kelvara's
    // application id in the same transaction as its first migration.
    if (now == 0) {
      auto tables = sql.Select(QStringLiteral("SELECT count(*) FROM sqlite_master"));
      if (!tables || !tables->next() || tables->value(0).toInt() != 0) {
        return fail(QStringLiteral("it is not a Kelvara history; it is left as it is"));
      }
      tables->finish();
      if (!sql.Run(QStringLiteral("PRAGMA application_id = %1").arg(kHistoryApplicationId))) return fail(sql.error());
    }
    // The migration and its new user_version commit together. On any failure the transaction's
    // destructor rolls back, and the file keeps its earlier version.
    if (!ApplyMigration(sql, now + 1) ||
        !sql.Run(QStringLiteral("PRAGMA user_version = %1").arg(now + 1)) || !t.Commit()) {
      return fail(QStringLiteral("its migration to version %1 failed (%2); the file is as it was")
                      .arg(now + 1)
                      .arg(sql.error()));
    }
  }
  store->version_ = version;
  result.store = std::move(store);
  return result;
}

HistoryStore::OpenResult HistoryStore::OpenPostgres(const HistoryUrl& url,
                                                    const HistoryOpenOptions& options) {
  const QString shown = url.Display();
  auto fail = [&](const QString& why) {
    OpenResult r;
    r.error = QStringLiteral("The service history %1 is not used: %2.").arg(shown, why);
    return r;
  };
  if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL"))) {
    return fail(QStringLiteral("Qt's PostgreSQL driver is not installed (Debian package libqt6sql6-psql)"));
  }
  const QString name = NewConnectionName();
  std::unique_ptr<HistoryStore> store(new HistoryStore(url, name));
  QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
  // An empty host, a zero port and an empty user each leave the driver's default.
  db.setDatabaseName(url.dbname);
  if (!url.host.isEmpty()) db.setHostName(url.host);
  if (url.port != 0) db.setPort(url.port);
  if (!url.user.isEmpty()) db.setUserName(url.user);
  // Validated values only (see ParseHistoryUrl): the options text cannot take others.
  QString connectOptions = QStringLiteral("connect_timeout=10;application_name=kelvara");
  if (!url.sslmode.isEmpty()) connectOptions += QStringLiteral(";sslmode=") + url.sslmode;
  db.setConnectOptions(connectOptions);
  if (!db.open()) {
    return fail(QStringLiteral("cannot connect (%1)").arg(db.lastError().databaseText().simplified()));
  }
  store->sql_ = std::make_unique<SqlRunner>(db, false);
  SqlRunner& sql = *store->sql_;
  // The lock of the busy timeout: a writer waits this long for another.
  sql.Run(QStringLiteral("SET lock_timeout = %1").arg(options.busyTimeoutMs));
  for (;;) {
    SqlTransaction t(sql);
    if (!t.ok()) return fail(sql.error());
    // One Kelvara at a time changes the schema; the others wait here and then find it done.
    if (!sql.Run(QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(kHistoryApplicationId))) return fail(sql.error());
    // PostgreSQL has no user_version, so the version lives in kelvara_schema_version, one row per
    // applied migration. to_regclass returns null instead of failing when a table is absent, and
    // the count covers only the current schema.
    auto facts = sql.Select(QStringLiteral(
        "SELECT to_regclass('kelvara_schema_version') IS NOT NULL,"
        " to_regclass('kelvara_store') IS NOT NULL,"
        " (SELECT count(*) FROM information_schema.tables WHERE table_schema = current_schema())"));
    if (!facts || !facts->next()) return fail(sql.error());
    const bool versioned = facts->value(0).toBool();
    const bool marker = facts->value(1).toBool();
    const qint64 tables = facts->value(2).toLongLong();
    facts->finish();
    int now = 0;
    if (versioned) {
      // max(version) is the current version, since every step adds one row.
      auto v = sql.Select(QStringLiteral("SELECT max(version) FROM kelvara_schema_version"));
      if (!v || !v->next()) return fail(sql.error());
      now = v->value(0).toInt();
      v->finish();
      if (now > 0 && !marker) return fail(QStringLiteral("its Kelvara marker is missing; it is left as it is"));
    } else if (tables != 0) {
      return fail(QStringLiteral("the database holds other tables and no Kelvara history; give "
                                 "the history an empty database of its own. It is left as it is"));
    }
    if (now > kHistorySchemaVersion) return fail(TooNew(now));
    if (now >= options.migrateTo) {
      store->version_ = now;
      break;
    }
    // The version table is made in the same transaction as migration 1, so a failed first step
    // leaves neither behind.
    if (!versioned && !sql.Run(QStringLiteral("CREATE TABLE kelvara_schema_version (version INTEGER NOT NULL PRIMARY KEY)"))) {
      return fail(sql.error());
    }
    if (!ApplyMigration(sql, now + 1) ||
        !sql.Exec(QStringLiteral("INSERT INTO kelvara_schema_version (version) VALUES (?)"), {now + 1}) ||
        !t.Commit()) {
      return fail(QStringLiteral("its migration to version %1 failed (%2); the database is as it was")
                      .arg(now + 1)
                      .arg(sql.error()));
    }
  }
  OpenResult r;
  r.store = std::move(store);
  return r;
}

// ---- Recording ------------------------------------------------------------------------------

StoreResult<Done> HistoryStore::AddTerms(HistoryId drive, const QString& kind, const QString& text) {
  // Opens no transaction, so it joins the caller's. Words already indexed for this drive and kind
  // are skipped, and text with no words adds nothing.
  for (const QString& term : SearchTerms(text)) {
    if (!sql_->Exec(QStringLiteral("INSERT INTO search_terms (term, drive_id, kind) VALUES (?, ?, ?)"
                                   " ON CONFLICT DO NOTHING"),
                    {term, drive, kind})) {
      return StoreResult<Done>::Fail(sql_->error());
    }
  }
  return StoreResult<Done>::Ok({});
}

StoreResult<HistoryId> HistoryStore::AddDrive(const DriveDetails& d, const QString& uid,
                                              const QDateTime& at) {
  using R = StoreResult<HistoryId>;
  // Names are trimmed before the check and the insert, so " Pump 1 " and "Pump 1" count as the
  // same drive.
  const QString name = d.name.trimmed();
  if (name.isEmpty()) return R::Fail(QStringLiteral("a drive needs a name"));
  SqlTransaction t(*sql_);
  if (!t.ok()) return R::Fail(sql_->error());
  // The check gives a readable message for a duplicate. The UNIQUE constraint on name still
  // refuses one that another connection inserts concurrently.
  auto existing = sql_->Select(QStringLiteral("SELECT id FROM drives WHERE name = ?"), {name});
  if (!existing) return R::Fail(sql_->error());
  if (existing->next()) return R::Fail(QStringLiteral("a drive named \"%1\" is in the history already").arg(name));
  existing->finish();
  const auto id = sql_->Insert(QStringLiteral("INSERT INTO drives (uid, name, site, model, notes, created_ms)"
                                              " VALUES (?, ?, ?, ?, ?, ?) RETURNING id"),
                               {UidOr(uid), name, d.site, d.model, d.notes, AtMs(at)});
  if (!id) return R::Fail(sql_->error());
  // Name, site and notes are indexed under the same kinds migration 3 used for existing drives.
  for (const auto& [kind, text] : {std::pair{"name", name}, std::pair{"site", d.site}, std::pair{"notes", d.notes}}) {
    if (auto r = AddTerms(*id, QString::fromLatin1(kind), text); !r.ok()) return R::Fail(r.error);
  }
  if (!t.Commit()) return R::Fail(sql_->error());
  return R::Ok(*id);
}

// Finds the drive by trimmed name, or adds it. If the add fails, for example because another
// connection inserted the name after the lookup, a second lookup returns that drive; only if it is
// still absent is the add's error returned.
StoreResult<HistoryId> HistoryStore::EnsureDrive(const DriveDetails& details) {
  using R = StoreResult<HistoryId>;
  auto found = DriveByName(details.name.trimmed());
  if (!found.ok()) return R::Fail(found.error);
  if (*found.value) return R::Ok((*found.value)->id);
  auto added = AddDrive(details);
  if (added.ok()) return added;
  // Another writer may have added it meanwhile.
  found = DriveByName(details.name.trimmed());
  if (found.ok() && *found.value) return R::Ok((*found.value)->id);
  return added;
}

// Transactions nest in SqlRunner, so record methods called between BeginBatch and CommitBatch join
// the batch, and a failure inside one makes the whole batch roll back.
bool HistoryStore::BeginBatch() { return sql_->Begin(); }
bool HistoryStore::CommitBatch() { return sql_->Commit(); }
void HistoryStore::AbandonBatch() { sql_->Rollback(); }

StoreResult<HistoryId> HistoryStore::AddDriveNote(HistoryId drive, const QString& text, const QDateTime& at,
                                                  const QString& uid) {
  using R = StoreResult<HistoryId>;
  // A whitespace-only note is refused. The text is stored untrimmed, and its words index under
  // "notes", the same kind as the drive's own notes field.
  if (text.trimmed().isEmpty()) return R::Fail(QStringLiteral("the note is empty"));
  SqlTransaction t(*sql_);
  if (!t.ok()) return R::Fail(sql_->error());
  const auto id = sql_->Insert(QStringLiteral("INSERT INTO drive_notes (uid, drive_id, at_ms, text) VALUES (?, ?, ?, ?) RETURNING id"),
                               {UidOr(uid), drive, AtMs(at), text});
  if (!id) return R::Fail(sql_->error());
  if (auto r = AddTerms(drive, QStringLiteral("notes"), text); !r.ok()) return R::Fail(r.error);
  if (!t.Commit()) return R::Fail(sql_->error());
  return R::Ok(*id);
}

StoreResult<HistoryId> HistoryStore::BeginVisit(HistoryId drive, const QString& engineer,
                                                const QString& note, const QString& source,
                                                const QDateTime& at, const QString& uid) {
  using R = StoreResult<HistoryId>;
  SqlTransaction t(*sql_);
  if (!t.ok()) return R::Fail(sql_->error());
  const auto id = sql_->Insert(QStringLiteral("INSERT INTO visits (uid, drive_id, engineer, started_ms, note, source)"
                                              " VALUES (?, ?, ?, ?, ?, ?) RETURNING id"),
                               {UidOr(uid), drive, engineer, AtMs(at), note, source});
  if (!id) return R::Fail(sql_->error());
  // Both the note and the engineer's name are indexed under the visit's drive, so searches find
  // the drive by either.
  if (auto r = AddTerms(drive, QStringLiteral("visit note"), note); !r.ok()) return R::Fail(r.error);
  if (auto r = AddTerms(drive, QStringLiteral("engineer"), engineer); !r.ok()) return R::Fail(r.error);
  if (!t.Commit()) return R::Fail(sql_->error());
  return R::Ok(*id);
}

StoreResult<Done> HistoryStore::EndVisit(HistoryId visit, const QString& note,
                                         const std::optional<std::vector<SnapshotValue>>& asLeft,
                                         const QDateTime& at) {
  using R = StoreResult<Done>;
  SqlTransaction t(*sql_);
  if (!t.ok()) return R::Fail(sql_->error());
  // The LEFT JOIN yields a null visit_id when no end row exists. One query thus tells a missing
  // visit, an ended one and an open one apart.
  auto q = sql_->Select(QStringLiteral("SELECT v.drive_id, e.visit_id FROM visits v LEFT JOIN visit_ends e"
                                       " ON e.visit_id = v.id WHERE v.id = ?"),
                        {visit});
  if (!q) return R::Fail(sql_->error());
  if (!q->next()) return R::Fail(QStringLiteral("there is no visit %1").arg(visit));
  const HistoryId drive = q->value(0).toLongLong();
  const bool ended = !q->value(1).isNull();
  q->finish();
  if (ended) return R::Fail(QStringLiteral("visit %1 has ended already").arg(visit));
  const qint64 ms = AtMs(at);
  // The as-left snapshot and the end row are stamped with the same ms value.
  if (asLeft) {
    auto s = InsertSnapshot(visit, SnapshotKind::kAsLeft, *asLeft, QString(), ms, QString());
    if (!s.ok()) return R::Fail(s.error);
  }
  if (!sql_->Exec(QStringLiteral("INSERT INTO visit_ends (visit_id, ended_ms, note) VALUES (?, ?, ?)"),
                  {visit, ms, note})) {
    return R::Fail(sql_->error());
  }
  if (auto r = AddTerms(drive, QStringLiteral("visit note"), note); !r.ok()) return R::Fail(r.error);
  if (!t.Commit()) return R::Fail(sql_->error());
  return R::Ok({});
}

// Opens no transaction; RecordSnapshot, RecordRead and EndVisit each call it inside their own. pos
// numbers the values from 0 in the order given, and a repeated key fails on (snapshot_id, key).
StoreResult<HistoryId> HistoryStore::InsertSnapshot(HistoryId visit, SnapshotKind kind,
                                                    const std::vector<SnapshotValue>& values,
                                                    const QString& note, qint64 atMs,
                                                    const QString& uid) {
  using R = StoreResult<HistoryId>;
  const auto id = sql_->Insert(QStringLiteral("INSERT INTO snapshots (uid, visit_id, kind, taken_ms, note)"
                                              " VALUES (?, ?, ?, ?, ?) RETURNING id"),
                               {UidOr(uid), visit, SnapshotKindName(kind), atMs, note});
  if (!id) return R::Fail(sql_->error());
  int pos = 0;
  for (const SnapshotValue& v : values) {
    if (!sql_->Exec(QStringLiteral("INSERT INTO snapshot_values (snapshot_id, pos, key, reg, reg2, unit,"
                                   " raw0, raw1, value, is_volatile) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                    {*id, pos++, v.key, v.reg, v.reg2, v.unit, v.raw[0], v.raw[1],
                     OptionalReal(v.value), v.isVolatile ? 1 : 0})) {
      return R::Fail(sql_->error());
    }
  }
  return R::Ok(*id);
}

StoreResult<HistoryId> HistoryStore::RecordSnapshot(HistoryId visit, SnapshotKind kind,
                                                    const std::vector<SnapshotValue>& values,
                                                    const QString& note, const QDateTime& at,
                                                    const QString& uid) {
  using R = StoreResult<HistoryId>;
  SqlTransaction t(*sql_);
  if (!t.ok()) return R::Fail(sql_->error());
  auto r = InsertSnapshot(visit, kind, values, note, AtMs(at), uid);
  if (!r.ok()) return r;
  if (!t.Commit()) return R::Fail(sql_->error());
  return r;
}

StoreResult<HistoryId> HistoryStore::RecordRead(HistoryId visit, const std::vector<SnapshotValue>& values,
                                                const QDateTime& at) {
  using R = StoreResult<HistoryId>;
  SqlTransaction t(*sql_);
  if (!t.ok()) return R::Fail(sql_->error());
  auto q = sql_->Select(QStringLiteral("SELECT count(*) FROM snapshots WHERE visit_id = ?"), {visit});
  if (!q || !q->next()) return R::Fail(sql_->error());
  // A visit's first snapshot of any kind makes this read the as-found one. A visit with no
  // snapshots gets "as found", and the next read gets "read".
  const bool first = q->value(0).toLongLong() == 0;
  q->finish();
  auto r = InsertSnapshot(visit, first ? SnapshotKind::kAsFound : SnapshotKind::kRead, values,
                          QString(), AtMs(at), QString());
  if (!r.ok()) return r;
  if (!t.Commit()) return R::Fail(sql_->error());
  return r;
}

StoreResult<HistoryId> HistoryStore::RecordLoad(HistoryId visit, const LoadRecord& load,
                                                const QDateTime& at, const QString& uid) {
  using R = StoreResult<HistoryId>;
  SqlTransaction t(*sql_);
  if (!t.ok()) return R::Fail(sql_->error());
  const auto id = sql_->Insert(QStringLiteral("INSERT INTO loads (uid, visit_id, at_ms, source) VALUES (?, ?, ?, ?) RETURNING id"),
                               {UidOr(uid), visit, AtMs(at), load.source});
  if (!id) return R::Fail(sql_->error());
  int pos = 0;
  // pos keeps the order of load.results. LoadOutcomeName must give one of the outcomes the table's
  // CHECK allows.
  for (const LoadRegisterResult& r : load.results) {
    if (!sql_->Exec(QStringLiteral("INSERT INTO load_results (load_id, pos, key, reg, value, outcome)"
                                   " VALUES (?, ?, ?, ?, ?, ?)"),
                    {*id, pos++, r.key, r.reg, r.value, LoadOutcomeName(r.outcome)})) {
      return R::Fail(sql_->error());
    }
  }
  if (!t.Commit()) return R::Fail(sql_->error());
  return R::Ok(*id);
}

StoreResult<HistoryId> HistoryStore::RecordCapture(HistoryId visit, const CaptureRecord& record,
                                                   const std::vector<FigureLine>& figures,
                                                   const QString& uid) {
  using R = StoreResult<HistoryId>;
  // sample_count is the longest channel's length: channels of 500 and 480 samples give 500. Names
  // are joined with commas in channel order.
  QStringList names;
  int samples = 0;
  for (const CaptureChannel& c : record.channels) {
    names << c.name;
    samples = std::max(samples, static_cast<int>(c.samples.size()));
  }
  // The samples are encoded before the transaction opens, so the lock is not held during encoding.
  const QByteArray blob = EncodeSamples(record.channels);
  SqlTransaction t(*sql_);
  if (!t.ok()) return R::Fail(sql_->error());
  // The figures are stored twice: as JSON text in the capture row and as capture_figures rows, the
  // same rows migration 2 derives from that text.
  const auto id = sql_->Insert(
      QStringLiteral("INSERT INTO captures (uid, visit_id, taken_ms, window_name, trace_time,"
                     " sample_period_ms, sample_count, channels, samples, parameters, figures)"
                     " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING id"),
      {UidOr(uid), visit, AtMs(record.taken), record.window, record.traceTime, record.samplePeriodMs,
       samples, names.join(QLatin1Char(',')), blob, CompactJson(TextPairsJson(record.parameters)),
       CompactJson(FiguresJson(figures))});
  if (!id) return R::Fail(sql_->error());
  for (const FigureLine& f : figures) {
    if (!sql_->Exec(QStringLiteral("INSERT INTO capture_figures (capture_id, name, unit, value, at_least)"
                                   " VALUES (?, ?, ?, ?, ?) ON CONFLICT DO NOTHING"),
                    {*id, f.name, f.unit, OptionalReal(f.value), f.atLeast ? 1 : 0})) {
      return R::Fail(sql_->error());
    }
  }
  if (!t.Commit()) return R::Fail(sql_->error());
  return R::Ok(*id);
}

StoreResult<HistoryId> HistoryStore::RecordTuningTry(HistoryId visit, const TuningTry& a,
                                                     const QDateTime& at, const QString& uid) {
  using R = StoreResult<HistoryId>;
  // A single INSERT, with no transaction of its own. Gains, figures and predicted figures are
  // stored as compact JSON text.
  const auto id = sql_->Insert(
      QStringLiteral("INSERT INTO tuning_tries (uid, visit_id, at_ms, number, gains, figures, predicted, best, note)"
                     " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING id"),
      {UidOr(uid), visit, AtMs(at), a.number, CompactJson(NumberPairsJson(a.gains)),
       CompactJson(FiguresJson(a.figures)), CompactJson(FiguresJson(a.predicted)), a.best ? 1 : 0, a.note});
  if (!id) return R::Fail(sql_->error());
  return R::Ok(*id);
}

StoreResult<HistoryId> HistoryStore::RecordErrorRead(HistoryId visit, const std::vector<ErrorRecord>& records,
                                                     const QDateTime& at, const QString& uid) {
  using R = StoreResult<HistoryId>;
  SqlTransaction t(*sql_);
  if (!t.ok()) return R::Fail(sql_->error());
  // The visit's drive is needed because error words index per drive. A missing visit fails before
  // anything is written.
  auto q = sql_->Select(QStringLiteral("SELECT drive_id FROM visits WHERE id = ?"), {visit});
  if (!q) return R::Fail(sql_->error());
  if (!q->next()) return R::Fail(QStringLiteral("there is no visit %1").arg(visit));
  const HistoryId drive = q->value(0).toLongLong();
  q->finish();
  const auto id = sql_->Insert(QStringLiteral("INSERT INTO error_reads (uid, visit_id, at_ms) VALUES (?, ?, ?) RETURNING id"),
                               {UidOr(uid), visit, AtMs(at)});
  if (!id) return R::Fail(sql_->error());
  QStringList all;
  for (const ErrorRecord& r : records) {
    // Each record's error names are joined with spaces into one column, and raw is stored as an
    // int.
    const QString names = r.errors.join(QLatin1Char(' '));
    if (!sql_->Exec(QStringLiteral("INSERT INTO error_records (error_read_id, number, raw, names) VALUES (?, ?, ?, ?)"),
                    {*id, r.number, static_cast<int>(r.raw), names})) {
      return R::Fail(sql_->error());
    }
    all << names;
  }
  // Every record's names are indexed in one call under "error", the kind migration 3 used for
  // existing error records.
  if (auto r = AddTerms(drive, QStringLiteral("error"), all.join(QLatin1Char(' '))); !r.ok()) return R::Fail(r.error);
  if (!t.Commit()) return R::Fail(sql_->error());
  return R::Ok(*id);
}

StoreResult<HistoryId> HistoryStore::RecordReport(HistoryId visit, const QString& path,
                                                  const QDateTime& at, const QString& uid) {
  using R = StoreResult<HistoryId>;
  // A single INSERT; the path is stored exactly as given.
  const auto id = sql_->Insert(QStringLiteral("INSERT INTO reports (uid, visit_id, at_ms, path) VALUES (?, ?, ?, ?) RETURNING id"),
                               {UidOr(uid), visit, AtMs(at), path});
  if (!id) return R::Fail(sql_->error());
  return R::Ok(*id);
}

}  // namespace kelvara
