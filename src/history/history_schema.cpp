/*
 * Builds the history schema one numbered step at a time. ApplyMigration picks a step, and each
 * step creates tables and indexes through RunAll, sometimes also filling the new tables from rows
 * the store already holds. DDL passes through SqlRunner::Dialect, so the {ID}, {BIGINT}, {REAL},
 * {BLOB} and {TERM} placeholders become each engine's own types; data rows go through prepared
 * Exec with bound values. A step stops at its first failing statement and returns false with the
 * runner's error set, and the caller's transaction then takes the partial step back. Steps depend
 * on their order: step 2 reads captures from step 1, and step 3 reads drives, visits and the error
 * tables.
 */
#include "history/history_schema.h"

#include <QJsonArray>
#include <QStringList>

#include "history/history_json.h"
#include "history/history_sql.h"
#include "history/search_terms.h"

namespace kelvara {

namespace {

// Each statement runs unprepared after its placeholders are rewritten, and the loop stops at the
// first failure. An empty list returns true.
bool RunAll(SqlRunner& sql, const QStringList& statements) {
  for (const QString& s : statements) {
    if (!sql.Run(sql.Dialect(s))) return false;
  }
  return true;
}

// Creates the base tables. The CHECK lists are the only snapshot kinds and load outcomes the store
// accepts. The child tables key on their parent id plus a key, position or number, so a duplicate
// within one parent fails its insert.
bool Version1(SqlRunner& sql) {
  const QStringList ddl = {
      "CREATE TABLE kelvara_store (key TEXT PRIMARY KEY, value TEXT NOT NULL)",
      "CREATE TABLE drives (id {ID}, uid TEXT NOT NULL UNIQUE, name TEXT NOT NULL UNIQUE,"
      " site TEXT NOT NULL DEFAULT '', model TEXT NOT NULL DEFAULT '',"
      " notes TEXT NOT NULL DEFAULT '', created_ms {BIGINT} NOT NULL)",
      "CREATE TABLE visits (id {ID}, uid TEXT NOT NULL UNIQUE,"
      " drive_id {BIGINT} NOT NULL REFERENCES drives(id), engineer TEXT NOT NULL,"
      " started_ms {BIGINT} NOT NULL, note TEXT NOT NULL DEFAULT '',"
      " source TEXT NOT NULL DEFAULT '')",
      "CREATE INDEX visits_by_drive ON visits (drive_id, started_ms)",
      "CREATE TABLE visit_ends (visit_id {BIGINT} PRIMARY KEY REFERENCES visits(id),"
      " ended_ms {BIGINT} NOT NULL, note TEXT NOT NULL DEFAULT '')",
      "CREATE TABLE snapshots (id {ID}, uid TEXT NOT NULL UNIQUE,"
      " visit_id {BIGINT} NOT NULL REFERENCES visits(id), kind TEXT NOT NULL"
      " CHECK (kind IN ('as found', 'read', 'after load', 'after tune', 'as left')),"
      " taken_ms {BIGINT} NOT NULL, note TEXT NOT NULL DEFAULT '')",
      "CREATE INDEX snapshots_by_visit ON snapshots (visit_id, taken_ms)",
      "CREATE TABLE snapshot_values (snapshot_id {BIGINT} NOT NULL REFERENCES snapshots(id),"
      " pos INTEGER NOT NULL, key TEXT NOT NULL, reg INTEGER NOT NULL,"
      " reg2 INTEGER NOT NULL, unit TEXT NOT NULL, raw0 INTEGER NOT NULL,"
      " raw1 INTEGER NOT NULL, value {REAL}, is_volatile INTEGER NOT NULL,"
      " PRIMARY KEY (snapshot_id, key))",
      "CREATE TABLE loads (id {ID}, uid TEXT NOT NULL UNIQUE,"
      " visit_id {BIGINT} NOT NULL REFERENCES visits(id), at_ms {BIGINT} NOT NULL,"
      " source TEXT NOT NULL DEFAULT '')",
      "CREATE INDEX loads_by_visit ON loads (visit_id)",
      "CREATE TABLE load_results (load_id {BIGINT} NOT NULL REFERENCES loads(id),"
      " pos INTEGER NOT NULL, key TEXT NOT NULL, reg INTEGER NOT NULL,"
      " value INTEGER NOT NULL, outcome TEXT NOT NULL"
      " CHECK (outcome IN ('written', 'not written', 'uncertain')),"
      " PRIMARY KEY (load_id, pos))",
      "CREATE TABLE captures (id {ID}, uid TEXT NOT NULL UNIQUE,"
      " visit_id {BIGINT} NOT NULL REFERENCES visits(id), taken_ms {BIGINT} NOT NULL,"
      " window_name TEXT NOT NULL, trace_time TEXT NOT NULL DEFAULT '',"
      " sample_period_ms {REAL} NOT NULL, sample_count INTEGER NOT NULL,"
      " channels TEXT NOT NULL, samples {BLOB} NOT NULL, parameters TEXT NOT NULL,"
      " figures TEXT NOT NULL)",
      "CREATE INDEX captures_by_visit ON captures (visit_id, taken_ms)",
      "CREATE TABLE tuning_tries (id {ID}, uid TEXT NOT NULL UNIQUE,"
      " visit_id {BIGINT} NOT NULL REFERENCES visits(id), at_ms {BIGINT} NOT NULL,"
      " number INTEGER NOT NULL, gains TEXT NOT NULL, figures TEXT NOT NULL,"
      " predicted TEXT NOT NULL, best INTEGER NOT NULL, note TEXT NOT NULL DEFAULT '')",
      "CREATE INDEX tuning_tries_by_visit ON tuning_tries (visit_id)",
      "CREATE TABLE error_reads (id {ID}, uid TEXT NOT NULL UNIQUE,"
      " visit_id {BIGINT} NOT NULL REFERENCES visits(id), at_ms {BIGINT} NOT NULL)",
      "CREATE INDEX error_reads_by_visit ON error_reads (visit_id)",
      "CREATE TABLE error_records (error_read_id {BIGINT} NOT NULL REFERENCES error_reads(id),"
      " number INTEGER NOT NULL, raw INTEGER NOT NULL, names TEXT NOT NULL,"
      " PRIMARY KEY (error_read_id, number))",
      "CREATE TABLE reports (id {ID}, uid TEXT NOT NULL UNIQUE,"
      " visit_id {BIGINT} NOT NULL REFERENCES visits(id), at_ms {BIGINT} NOT NULL,"
      " path TEXT NOT NULL)",
      "CREATE INDEX reports_by_visit ON reports (visit_id)",
  };
  // The marker row is written after the tables, in the same caller transaction. Both openers test
  // for the kelvara_store table to recognise a Kelvara history.
  if (!RunAll(sql, ddl)) return false;
  return sql.Exec(QStringLiteral("INSERT INTO kelvara_store (key, value) VALUES (?, ?)"),
                  {QStringLiteral("format"), QString::fromLatin1(kStoreFormat)});
}

// Adds capture_figures and backfills it from the JSON text that each existing capture keeps in its
// figures column.
bool Version2(SqlRunner& sql) {
  if (!RunAll(sql, {"CREATE TABLE capture_figures (capture_id {BIGINT} NOT NULL"
                    " REFERENCES captures(id), name TEXT NOT NULL, unit TEXT NOT NULL,"
                    " value {REAL}, at_least INTEGER NOT NULL,"
                    " PRIMARY KEY (capture_id, name))"})) {
    return false;
  }
  // The figures the captures already hold, as rows.
  auto q = sql.Select(QStringLiteral("SELECT id, figures FROM captures"));
  if (!q) return false;
  // All rows are read and the query is finished before any insert, so no SELECT stays active on
  // this connection while it writes.
  std::vector<std::pair<qint64, QString>> rows;
  while (q->next()) rows.emplace_back(q->value(0).toLongLong(), q->value(1).toString());
  q->finish();
  for (const auto& [id, text] : rows) {
    // A capture whose text is not a JSON array, or does not parse as figures, is skipped instead
    // of failing the whole migration.
    const auto array = ArrayFromText(text);
    const auto figures = array ? FiguresFromJson(*array) : std::nullopt;
    if (!figures) continue;
    for (const FigureLine& f : *figures) {
      // (capture_id, name) is the key, so ON CONFLICT DO NOTHING keeps only the first of two
      // same-named figures in one capture. OptionalReal binds a typed null when a figure has no
      // value.
      if (!sql.Exec(QStringLiteral("INSERT INTO capture_figures (capture_id, name, unit, value,"
                                   " at_least) VALUES (?, ?, ?, ?, ?) ON CONFLICT DO NOTHING"),
                    {id, f.name, f.unit, OptionalReal(f.value), f.atLeast ? 1 : 0})) {
        return false;
      }
    }
  }
  return true;
}

// Adds drive notes and the search word index, then fills the index from text already stored,
// tagging each word with the kind of field it came from.
bool Version3(SqlRunner& sql) {
  if (!RunAll(sql, {"CREATE TABLE drive_notes (id {ID}, uid TEXT NOT NULL UNIQUE,"
                    " drive_id {BIGINT} NOT NULL REFERENCES drives(id),"
                    " at_ms {BIGINT} NOT NULL, text TEXT NOT NULL)",
                    "CREATE INDEX drive_notes_by_drive ON drive_notes (drive_id)",
                    "CREATE TABLE search_terms (term {TERM} NOT NULL,"
                    " drive_id {BIGINT} NOT NULL REFERENCES drives(id), kind TEXT NOT NULL,"
                    " PRIMARY KEY (term, drive_id, kind))"})) {
    return false;
  }
  // The words of what the store already holds.
  const std::pair<const char*, const char*> sources[] = {
      {"name", "SELECT id, name FROM drives"},
      {"site", "SELECT id, site FROM drives"},
      {"notes", "SELECT id, notes FROM drives"},
      {"visit note", "SELECT drive_id, note FROM visits"},
      {"visit note", "SELECT v.drive_id, e.note FROM visit_ends e JOIN visits v ON v.id = e.visit_id"},
      {"error", "SELECT DISTINCT v.drive_id, r.names FROM error_records r"
                " JOIN error_reads x ON x.id = r.error_read_id JOIN visits v ON v.id = x.visit_id"
                " WHERE r.names <> ''"},
  };
  // Two sources share the kind "visit note": a visit's opening note and its end note both index
  // under the visit's drive. The error source drops empty names and uses DISTINCT, so identical
  // names text on one drive is split only once.
  for (const auto& [kind, select] : sources) {
    auto q = sql.Select(QString::fromLatin1(select));
    if (!q) return false;
    std::vector<std::pair<qint64, QString>> rows;
    while (q->next()) rows.emplace_back(q->value(0).toLongLong(), q->value(1).toString());
    q->finish();
    for (const auto& [drive, text] : rows) {
      // The key (term, drive_id, kind) with ON CONFLICT DO NOTHING gives one row per word and
      // kind. For example, "pump" in a drive's name and notes makes two rows, while a repeat
      // within the notes adds none.
      for (const QString& term : SearchTerms(text)) {
        if (!sql.Exec(QStringLiteral("INSERT INTO search_terms (term, drive_id, kind) VALUES (?, ?, ?)"
                                     " ON CONFLICT DO NOTHING"),
                      {term, drive, QString::fromLatin1(kind)})) {
          return false;
        }
      }
    }
  }
  return true;
}

}  // namespace

// Any other version, 0 or above 3 included, fails with an error naming it and leaves the store
// untouched.
bool ApplyMigration(SqlRunner& sql, int version) {
  switch (version) {
    case 1: return Version1(sql);
    case 2: return Version2(sql);
    case 3: return Version3(sql);
    default: break;
  }
  sql.SetError(QStringLiteral("no migration to history version %1").arg(version));
  return false;
}

}  // namespace kelvara
