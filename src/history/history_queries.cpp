// The store's reading side.
#include <QDateTime>
#include <QSet>
#include <QSqlQuery>

#include <algorithm>
#include <map>

#include "history/history_json.h"
#include "history/history_sql.h"
#include "history/history_store.h"
#include "history/sample_codec.h"
#include "history/search_terms.h"

namespace kelvara {

namespace {

// Stored times are milliseconds since the epoch; this turns one column into a QDateTime. Callers
// check isNull first for columns that may be NULL, because a NULL here would read as 0, the epoch.
QDateTime Time(const QVariant& ms) { return QDateTime::fromMSecsSinceEpoch(ms.toLongLong()); }

// Wraps the runner's last error in a failed result of whatever row type the caller returns. Every
// query below uses it when Select yields nothing.
template <class T>
StoreResult<T> Fail(const SqlRunner& sql) {
  return StoreResult<T>::Fail(sql.error());
}

// Nine columns, read by position in DriveFrom, so their order must match it. The visit count and
// the latest visit start are worked out per drive by correlated subqueries. Callers append their
// own WHERE or ORDER BY.
const char kDriveColumns[] =
    "SELECT d.id, d.uid, d.name, d.site, d.model, d.notes, d.created_ms,"
    " (SELECT count(*) FROM visits v WHERE v.drive_id = d.id),"
    " (SELECT max(v.started_ms) FROM visits v WHERE v.drive_id = d.id) FROM drives d";

DriveRow DriveFrom(const QSqlQuery& q) {
  DriveRow d;
  d.id = q.value(0).toLongLong();
  d.uid = q.value(1).toString();
  d.details.name = q.value(2).toString();
  d.details.site = q.value(3).toString();
  d.details.model = q.value(4).toString();
  d.details.notes = q.value(5).toString();
  d.created = Time(q.value(6));
  d.visits = q.value(7).toInt();
  // A drive with no visits gets NULL from max(), so lastVisit keeps its default instead of
  // becoming the epoch.
  if (!q.value(8).isNull()) d.lastVisit = Time(q.value(8));
  return d;
}

// The LEFT JOIN keeps visits that have no visit_ends row yet, so open visits are listed with NULL
// end columns. The column order must match VisitFrom.
const char kVisitColumns[] =
    "SELECT v.id, v.uid, v.drive_id, v.engineer, v.started_ms, v.note, v.source, e.ended_ms, e.note"
    " FROM visits v LEFT JOIN visit_ends e ON e.visit_id = v.id";

VisitRow VisitFrom(const QSqlQuery& q) {
  VisitRow v;
  v.id = q.value(0).toLongLong();
  v.uid = q.value(1).toString();
  v.driveId = q.value(2).toLongLong();
  v.engineer = q.value(3).toString();
  v.started = Time(q.value(4));
  v.note = q.value(5).toString();
  v.source = q.value(6).toString();
  // ended and endNote are filled only when an end row exists. An open visit keeps both at their
  // defaults.
  if (!q.value(7).isNull()) {
    v.ended = Time(q.value(7));
    v.endNote = q.value(8).toString();
  }
  return v;
}

// Joins a count to the singular or plural word: (1, "value", "values") gives "1 value", while 0 or
// 3 give "0 values" or "3 values".
QString Plural(qint64 n, const char* one, const char* many) {
  return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
}

}  // namespace

// All drives, with their visit counts and last visit times, from one query sorted by name.
StoreResult<std::vector<DriveRow>> HistoryStore::Drives() {
  using R = StoreResult<std::vector<DriveRow>>;
  auto q = sql_->Select(QLatin1String(kDriveColumns) + QStringLiteral(" ORDER BY d.name"));
  if (!q) return Fail<std::vector<DriveRow>>(*sql_);
  std::vector<DriveRow> rows;
  while (q->next()) rows.push_back(DriveFrom(*q));
  return R::Ok(std::move(rows));
}

// Takes only the first drive row with this name. It then attaches the drive's added notes from a
// second query. A name with no drive is an empty result, not a failure.
StoreResult<std::optional<DriveRow>> HistoryStore::DriveByName(const QString& name) {
  using R = StoreResult<std::optional<DriveRow>>;
  auto q = sql_->Select(QLatin1String(kDriveColumns) + QStringLiteral(" WHERE d.name = ?"), {name});
  if (!q) return Fail<std::optional<DriveRow>>(*sql_);
  if (!q->next()) return R::Ok(std::nullopt);
  DriveRow d = DriveFrom(*q);
  // Releases the first query before the second runs on the same connection.
  q->finish();
  auto notes = sql_->Select(QStringLiteral("SELECT at_ms, text FROM drive_notes WHERE drive_id = ? ORDER BY at_ms, id"), {d.id});
  if (!notes) return Fail<std::optional<DriveRow>>(*sql_);
  while (notes->next()) {
    // Each note becomes "yyyy-MM-dd: text". Notes are ordered by time, then by id when two share a
    // millisecond.
    d.addedNotes << Time(notes->value(0)).toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(": ") +
                        notes->value(1).toString();
  }
  return R::Ok(d);
}

// Looks up the drive's name, then delegates to DriveByName. The result therefore carries the added
// notes in the same form.
StoreResult<std::optional<DriveRow>> HistoryStore::DriveById(HistoryId id) {
  using R = StoreResult<std::optional<DriveRow>>;
  auto q = sql_->Select(QStringLiteral("SELECT name FROM drives WHERE id = ?"), {id});
  if (!q) return Fail<std::optional<DriveRow>>(*sql_);
  if (!q->next()) return R::Ok(std::nullopt);
  const QString name = q->value(0).toString();
  q->finish();
  return DriveByName(name);
}

// Visits of one drive, oldest start first, with id breaking ties. Timeline builds on this order.
StoreResult<std::vector<VisitRow>> HistoryStore::Visits(HistoryId drive) {
  using R = StoreResult<std::vector<VisitRow>>;
  auto q = sql_->Select(QLatin1String(kVisitColumns) + QStringLiteral(" WHERE v.drive_id = ? ORDER BY v.started_ms, v.id"),
                        {drive});
  if (!q) return Fail<std::vector<VisitRow>>(*sql_);
  std::vector<VisitRow> rows;
  while (q->next()) rows.push_back(VisitFrom(*q));
  return R::Ok(std::move(rows));
}

// A single visit by id, with its end details when it has ended; empty when no such visit exists.
StoreResult<std::optional<VisitRow>> HistoryStore::Visit(HistoryId visit) {
  using R = StoreResult<std::optional<VisitRow>>;
  auto q = sql_->Select(QLatin1String(kVisitColumns) + QStringLiteral(" WHERE v.id = ?"), {visit});
  if (!q) return Fail<std::optional<VisitRow>>(*sql_);
  if (!q->next()) return R::Ok(std::nullopt);
  return R::Ok(VisitFrom(*q));
}

// Maps a visit's uid to its row id. No match is an empty result, not a failure.
StoreResult<std::optional<HistoryId>> HistoryStore::VisitByUid(const QString& uid) {
  using R = StoreResult<std::optional<HistoryId>>;
  auto q = sql_->Select(QStringLiteral("SELECT id FROM visits WHERE uid = ?"), {uid});
  if (!q) return Fail<std::optional<HistoryId>>(*sql_);
  if (!q->next()) return R::Ok(std::nullopt);
  return R::Ok(q->value(0).toLongLong());
}

// One summary per snapshot across all visits of the drive, each with its count of stored values.
StoreResult<std::vector<SnapshotSummary>> HistoryStore::Snapshots(HistoryId drive) {
  using R = StoreResult<std::vector<SnapshotSummary>>;
  auto q = sql_->Select(QStringLiteral(
                            "SELECT s.id, s.visit_id, s.kind, s.taken_ms,"
                            " (SELECT count(*) FROM snapshot_values x WHERE x.snapshot_id = s.id)"
                            " FROM snapshots s JOIN visits v ON v.id = s.visit_id"
                            " WHERE v.drive_id = ? ORDER BY s.taken_ms, s.id"),
                        {drive});
  if (!q) return Fail<std::vector<SnapshotSummary>>(*sql_);
  std::vector<SnapshotSummary> rows;
  while (q->next()) {
    SnapshotSummary s;
    s.id = q->value(0).toLongLong();
    s.visitId = q->value(1).toLongLong();
    // A kind name that SnapshotKindFromName does not recognise falls back to kRead rather than
    // dropping the row.
    s.kind = SnapshotKindFromName(q->value(2).toString()).value_or(SnapshotKind::kRead);
    s.taken = Time(q->value(3));
    s.values = q->value(4).toInt();
    rows.push_back(s);
  }
  return R::Ok(std::move(rows));
}

// Reads the snapshot's header through a join to its visit and drive, then its values in their
// stored pos order.
StoreResult<std::optional<SnapshotRow>> HistoryStore::Snapshot(HistoryId id) {
  using R = StoreResult<std::optional<SnapshotRow>>;
  auto q = sql_->Select(QStringLiteral("SELECT s.uid, s.visit_id, v.drive_id, d.name, s.kind, s.taken_ms, s.note"
                                       " FROM snapshots s JOIN visits v ON v.id = s.visit_id"
                                       " JOIN drives d ON d.id = v.drive_id WHERE s.id = ?"),
                        {id});
  if (!q) return Fail<std::optional<SnapshotRow>>(*sql_);
  if (!q->next()) return R::Ok(std::nullopt);
  SnapshotRow s;
  // The id is taken from the argument, since the query does not select it.
  s.id = id;
  s.uid = q->value(0).toString();
  s.visitId = q->value(1).toLongLong();
  s.driveId = q->value(2).toLongLong();
  s.driveName = q->value(3).toString();
  s.kind = SnapshotKindFromName(q->value(4).toString()).value_or(SnapshotKind::kRead);
  s.taken = Time(q->value(5));
  s.note = q->value(6).toString();
  q->finish();
  auto v = sql_->Select(QStringLiteral("SELECT key, reg, reg2, unit, raw0, raw1, value, is_volatile"
                                       " FROM snapshot_values WHERE snapshot_id = ? ORDER BY pos"),
                        {id});
  if (!v) return Fail<std::optional<SnapshotRow>>(*sql_);
  while (v->next()) {
    SnapshotValue x;
    x.key = v->value(0).toString();
    x.reg = v->value(1).toInt();
    x.reg2 = v->value(2).toInt();
    x.unit = v->value(3).toString();
    // raw is filled from the two stored halves, raw0 and raw1, in that order.
    x.raw = {v->value(4).toInt(), v->value(5).toInt()};
    // A NULL value column leaves x.value unset, so a value that was never converted stays distinct
    // from 0.
    if (!v->value(6).isNull()) x.value = v->value(6).toDouble();
    x.isVolatile = v->value(7).toInt() != 0;
    s.values.push_back(x);
  }
  return R::Ok(s);
}

// Builds the drive's visits, then fetches every kind of event for all of them in one UNION query.
// Each event is appended to its own visit, through a map from visit id to position in out.
StoreResult<std::vector<TimelineVisit>> HistoryStore::Timeline(HistoryId drive) {
  using R = StoreResult<std::vector<TimelineVisit>>;
  auto visits = Visits(drive);
  if (!visits.ok()) return R::Fail(visits.error);
  std::vector<TimelineVisit> out;
  std::map<HistoryId, std::size_t> index;
  for (VisitRow& v : *visits.value) {
    // The index is taken before push_back, so it is the new element's position.
    index[v.id] = out.size();
    out.push_back({std::move(v), {}});
  }
  // Every record of the drive's visits in one pass: type, id, visit, time, a text, two counts.
  auto q = sql_->Select(QStringLiteral(
      "SELECT 0, s.id, s.visit_id, s.taken_ms, s.kind,"
      " CAST((SELECT count(*) FROM snapshot_values x WHERE x.snapshot_id = s.id) AS BIGINT), CAST(0 AS BIGINT)"
      " FROM snapshots s JOIN visits v ON v.id = s.visit_id WHERE v.drive_id = ?"
      " UNION ALL SELECT 1, l.id, l.visit_id, l.at_ms, l.source,"
      " CAST((SELECT count(*) FROM load_results r WHERE r.load_id = l.id AND r.outcome = 'written') AS BIGINT),"
      " CAST((SELECT count(*) FROM load_results r WHERE r.load_id = l.id) AS BIGINT)"
      " FROM loads l JOIN visits v ON v.id = l.visit_id WHERE v.drive_id = ?"
      " UNION ALL SELECT 2, c.id, c.visit_id, c.taken_ms, c.window_name, CAST(c.sample_count AS BIGINT), CAST(0 AS BIGINT)"
      " FROM captures c JOIN visits v ON v.id = c.visit_id WHERE v.drive_id = ?"
      " UNION ALL SELECT 3, t.id, t.visit_id, t.at_ms, '', CAST(t.number AS BIGINT), CAST(t.best AS BIGINT)"
      " FROM tuning_tries t JOIN visits v ON v.id = t.visit_id WHERE v.drive_id = ?"
      " UNION ALL SELECT 4, x.id, x.visit_id, x.at_ms, '',"
      " CAST((SELECT count(*) FROM error_records r WHERE r.error_read_id = x.id AND r.names <> '') AS BIGINT),"
      " CAST((SELECT count(*) FROM error_records r WHERE r.error_read_id = x.id) AS BIGINT)"
      " FROM error_reads x JOIN visits v ON v.id = x.visit_id WHERE v.drive_id = ?"
      " UNION ALL SELECT 5, p.id, p.visit_id, p.at_ms, p.path, CAST(0 AS BIGINT), CAST(0 AS BIGINT)"
      " FROM reports p JOIN visits v ON v.id = p.visit_id WHERE v.drive_id = ?"
      " ORDER BY 4, 1, 2"),
      {drive, drive, drive, drive, drive, drive});
  // Each branch of the union yields the same seven columns: type code, id, visit id, time, a text
  // and two counts. The counts are cast to BIGINT so the branches agree. ORDER BY 4, 1, 2 sorts by
  // time, then type code, then id, and events reach their visits in that order.
  if (!q) return Fail<std::vector<TimelineVisit>>(*sql_);
  while (q->next()) {
    const auto it = index.find(q->value(2).toLongLong());
    // Rows whose visit is not among those returned by Visits are dropped.
    if (it == index.end()) continue;
    TimelineEvent e;
    // The type code is cast straight to the enum, so the literal codes 0 to 5 in the query must
    // match TimelineEvent::Type's values.
    e.type = static_cast<TimelineEvent::Type>(q->value(0).toInt());
    e.id = q->value(1).toLongLong();
    e.at = Time(q->value(3));
    const QString text = q->value(4).toString();
    const qint64 a = q->value(5).toLongLong();
    const qint64 b = q->value(6).toLongLong();
    switch (e.type) {
      case TimelineEvent::Type::kSnapshot:
        e.kind = SnapshotKindFromName(text);
        // text is the snapshot's kind name and a is its value count; for example, kind "k" with 12
        // values reads "Parameters k: 12 values".
        e.summary = QStringLiteral("Parameters %1: %2").arg(text, Plural(a, "value", "values"));
        break;
      case TimelineEvent::Type::kLoad:
        // An empty source drops the " of " part: 3 of 5 results written gives "Load: 3 of 5
        // written", and source "f" gives "Load of f: 3 of 5 written".
        e.summary = QStringLiteral("Load%1: %2 of %3 written")
                        .arg(text.isEmpty() ? QString() : QStringLiteral(" of ") + text)
                        .arg(a)
                        .arg(b);
        break;
      case TimelineEvent::Type::kCapture:
        e.summary = QStringLiteral("Capture, %1: %2").arg(text, Plural(a, "sample", "samples"));
        break;
      case TimelineEvent::Type::kTuningTry:
        // a is the try's number and b its best flag; try 4 with b nonzero reads "Tuning try 4
        // (best)".
        e.summary = QStringLiteral("Tuning try %1%2").arg(a).arg(b ? QStringLiteral(" (best)") : QString());
        break;
      case TimelineEvent::Type::kErrorRead:
        // a counts the records with non-empty names, and b counts all records of the read.
        e.summary = QStringLiteral("Error history read: %1 of %2 records hold errors").arg(a).arg(b);
        break;
      case TimelineEvent::Type::kReport:
        e.summary = QStringLiteral("Report written: %1").arg(text);
        break;
    }
    out[it->second].events.push_back(std::move(e));
  }
  return R::Ok(std::move(out));
}

// Loads one capture with its decoded channels, parameters and figures. A sample blob that cannot
// be decoded fails the whole call.
StoreResult<std::optional<StoredCapture>> HistoryStore::Capture(HistoryId id) {
  using R = StoreResult<std::optional<StoredCapture>>;
  auto q = sql_->Select(QStringLiteral("SELECT c.uid, c.visit_id, v.drive_id, c.taken_ms, c.window_name, c.trace_time,"
                                       " c.sample_period_ms, c.samples, c.parameters, c.figures"
                                       " FROM captures c JOIN visits v ON v.id = c.visit_id WHERE c.id = ?"),
                        {id});
  if (!q) return Fail<std::optional<StoredCapture>>(*sql_);
  if (!q->next()) return R::Ok(std::nullopt);
  StoredCapture c;
  c.id = id;
  c.uid = q->value(0).toString();
  c.visitId = q->value(1).toLongLong();
  c.driveId = q->value(2).toLongLong();
  c.record.taken = Time(q->value(3));
  c.record.window = q->value(4).toString();
  c.record.traceTime = q->value(5).toString();
  c.record.samplePeriodMs = q->value(6).toDouble();
  auto channels = DecodeSamples(q->value(7).toByteArray());
  if (!channels) return R::Fail(QStringLiteral("capture %1's samples are damaged").arg(id));
  c.record.channels = std::move(*channels);
  // Parameters and figures that are not a readable JSON array are not treated as failures; they
  // keep their defaults.
  if (const auto a = ArrayFromText(q->value(8).toString())) {
    if (auto p = TextPairsFromJson(*a)) c.record.parameters = *p;
  }
  if (const auto a = ArrayFromText(q->value(9).toString())) {
    if (auto f = FiguresFromJson(*a)) c.figures = *f;
  }
  // The figure texts are derived from the parsed figures rather than stored, so they are empty
  // when the figures could not be read.
  c.record.figures = FigureTexts(c.figures);
  return R::Ok(std::move(c));
}

// Ids of a visit's captures in time order, with id breaking ties.
StoreResult<std::vector<HistoryId>> HistoryStore::CaptureIds(HistoryId visit) {
  using R = StoreResult<std::vector<HistoryId>>;
  auto q = sql_->Select(QStringLiteral("SELECT id FROM captures WHERE visit_id = ? ORDER BY taken_ms, id"), {visit});
  if (!q) return Fail<std::vector<HistoryId>>(*sql_);
  std::vector<HistoryId> ids;
  while (q->next()) ids.push_back(q->value(0).toLongLong());
  return R::Ok(std::move(ids));
}

// Reads the load's source, then its results in stored order. An outcome name that
// LoadOutcomeFromName cannot parse becomes kUncertain.
StoreResult<std::optional<LoadRecord>> HistoryStore::Load(HistoryId id) {
  using R = StoreResult<std::optional<LoadRecord>>;
  auto q = sql_->Select(QStringLiteral("SELECT source FROM loads WHERE id = ?"), {id});
  if (!q) return Fail<std::optional<LoadRecord>>(*sql_);
  if (!q->next()) return R::Ok(std::nullopt);
  LoadRecord load;
  load.source = q->value(0).toString();
  // Ends the first query before the results query runs on the same connection.
  q->finish();
  auto r = sql_->Select(QStringLiteral("SELECT key, reg, value, outcome FROM load_results WHERE load_id = ? ORDER BY pos"), {id});
  if (!r) return Fail<std::optional<LoadRecord>>(*sql_);
  while (r->next()) {
    load.results.push_back({r->value(0).toString(), r->value(1).toInt(), r->value(2).toInt(),
                            LoadOutcomeFromName(r->value(3).toString()).value_or(LoadOutcome::kUncertain)});
  }
  return R::Ok(std::move(load));
}

// The records of one error read, by record number. An unknown id gives an empty list, not a
// failure.
StoreResult<std::vector<ErrorRecord>> HistoryStore::ErrorRead(HistoryId id) {
  using R = StoreResult<std::vector<ErrorRecord>>;
  auto q = sql_->Select(QStringLiteral("SELECT number, raw, names FROM error_records WHERE error_read_id = ? ORDER BY number"), {id});
  if (!q) return Fail<std::vector<ErrorRecord>>(*sql_);
  std::vector<ErrorRecord> out;
  while (q->next()) {
    ErrorRecord r;
    r.number = q->value(0).toInt();
    // The stored raw value is narrowed to 16 bits.
    r.raw = static_cast<std::uint16_t>(q->value(1).toInt());
    // names holds error names separated by spaces; SkipEmptyParts makes an empty string an empty
    // list.
    r.errors = q->value(2).toString().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    out.push_back(r);
  }
  return R::Ok(std::move(out));
}

// Each JSON column that is not an array, or that does not convert, leaves that field at
// TuningTry's default.
StoreResult<std::optional<TuningTry>> HistoryStore::TuningTryById(HistoryId id) {
  using R = StoreResult<std::optional<TuningTry>>;
  auto q = sql_->Select(QStringLiteral("SELECT number, gains, figures, predicted, best, note FROM tuning_tries WHERE id = ?"), {id});
  if (!q) return Fail<std::optional<TuningTry>>(*sql_);
  if (!q->next()) return R::Ok(std::nullopt);
  TuningTry t;
  t.number = q->value(0).toInt();
  if (const auto a = ArrayFromText(q->value(1).toString())) t.gains = NumberPairsFromJson(*a).value_or(t.gains);
  if (const auto a = ArrayFromText(q->value(2).toString())) t.figures = FiguresFromJson(*a).value_or(t.figures);
  if (const auto a = ArrayFromText(q->value(3).toString())) t.predicted = FiguresFromJson(*a).value_or(t.predicted);
  t.best = q->value(4).toInt() != 0;
  t.note = q->value(5).toString();
  return R::Ok(std::move(t));
}

StoreResult<std::optional<QString>> HistoryStore::ReportPath(HistoryId id) {
  using R = StoreResult<std::optional<QString>>;
  auto q = sql_->Select(QStringLiteral("SELECT path FROM reports WHERE id = ?"), {id});
  if (!q) return Fail<std::optional<QString>>(*sql_);
  if (!q->next()) return R::Ok(std::nullopt);
  return R::Ok(q->value(0).toString());
}

// Finds drives matching every query word as a prefix of some search term. It also gathers, per
// drive, the kinds of term that matched any word. With no words, every drive is returned with an
// empty where list.
StoreResult<std::vector<SearchHit>> HistoryStore::Search(const QString& query) {
  using R = StoreResult<std::vector<SearchHit>>;
  const QStringList words = QueryWords(query);
  std::map<HistoryId, QStringList> where;  // drives that match every word so far
  bool first = true;
  for (const QString& word : words) {
    // The range [word, PrefixEnd(word)) selects every term starting with word.
    auto q = sql_->Select(QStringLiteral("SELECT DISTINCT drive_id, kind FROM search_terms WHERE term >= ? AND term < ?"),
                          {word, PrefixEnd(word)});
    if (!q) return Fail<std::vector<SearchHit>>(*sql_);
    std::map<HistoryId, QStringList> found;
    while (q->next()) {
      const HistoryId d = q->value(0).toLongLong();
      // After the first word, only drives that matched all earlier words are considered; this
      // narrows the set word by word.
      if (!first && !where.count(d)) continue;
      QStringList& kinds = found[d];
      const QString kind = q->value(1).toString();
      if (!kinds.contains(kind)) kinds << kind;
    }
    // Carries the kinds from earlier words over. For example, a drive matching "ab" by kind x and
    // "cd" by kind y ends with both x and y.
    if (!first) {
      for (auto& [d, kinds] : found) {
        for (const QString& k : where[d]) {
          if (!kinds.contains(k)) kinds << k;
        }
      }
    }
    where = std::move(found);
    first = false;
    // Once no drive is left, later words cannot add any, so the loop stops early.
    if (where.empty()) break;
  }
  auto q = sql_->Select(QStringLiteral("SELECT id, name FROM drives ORDER BY name"));
  if (!q) return Fail<std::vector<SearchHit>>(*sql_);
  std::vector<SearchHit> hits;
  while (q->next()) {
    const HistoryId id = q->value(0).toLongLong();
    // When there are words, only the surviving drives are listed; if none survived, the result is
    // empty.
    if (!words.isEmpty() && !where.count(id)) continue;
    SearchHit h;
    h.driveId = id;
    h.driveName = q->value(1).toString();
    if (!words.isEmpty()) {
      // The kinds are sorted so the display order does not depend on the order of the words.
      h.where = where[id];
      h.where.sort();
    }
    hits.push_back(std::move(h));
  }
  return R::Ok(std::move(hits));
}

// One point per capture of the drive in the given window that has a non-NULL value for the named
// figure. Points come oldest first, with id breaking ties; atLeast marks a value given as a lower
// bound.
StoreResult<std::vector<FigurePoint>> HistoryStore::FigureSeries(HistoryId drive, const QString& window,
                                                                 const QString& figure) {
  using R = StoreResult<std::vector<FigurePoint>>;
  auto q = sql_->Select(QStringLiteral("SELECT c.id, c.visit_id, c.taken_ms, f.value, f.at_least FROM captures c"
                                       " JOIN visits v ON v.id = c.visit_id"
                                       " JOIN capture_figures f ON f.capture_id = c.id"
                                       " WHERE v.drive_id = ? AND c.window_name = ? AND f.name = ? AND f.value IS NOT NULL"
                                       " ORDER BY c.taken_ms, c.id"),
                        {drive, window, figure});
  if (!q) return Fail<std::vector<FigurePoint>>(*sql_);
  std::vector<FigurePoint> points;
  while (q->next()) {
    FigurePoint p;
    p.captureId = q->value(0).toLongLong();
    p.visitId = q->value(1).toLongLong();
    p.at = Time(q->value(2));
    p.value = q->value(3).toDouble();
    p.atLeast = q->value(4).toInt() != 0;
    points.push_back(p);
  }
  return R::Ok(std::move(points));
}

// Every distinct (window, figure) pair that has at least one value for this drive, sorted by
// window then figure; the pairs are the choices FigureSeries can plot.
StoreResult<std::vector<std::pair<QString, QString>>> HistoryStore::FigureNames(HistoryId drive) {
  using R = StoreResult<std::vector<std::pair<QString, QString>>>;
  auto q = sql_->Select(QStringLiteral("SELECT DISTINCT c.window_name, f.name FROM captures c"
                                       " JOIN visits v ON v.id = c.visit_id"
                                       " JOIN capture_figures f ON f.capture_id = c.id"
                                       " WHERE v.drive_id = ? AND f.value IS NOT NULL ORDER BY 1, 2"),
                        {drive});
  if (!q) return Fail<std::vector<std::pair<QString, QString>>>(*sql_);
  std::vector<std::pair<QString, QString>> names;
  while (q->next()) names.emplace_back(q->value(0).toString(), q->value(1).toString());
  return R::Ok(std::move(names));
}

StoreResult<bool> HistoryStore::HasUid(const QString& table, const QString& uid) {
  // Table names cannot be bound: only the store's own are taken.
  static const QSet<QString> kTables = {"drives", "visits", "snapshots", "loads", "captures",
                                        "tuning_tries", "error_reads", "reports", "drive_notes"};
  // A table outside the set fails before any query. Only listed names are pasted into the query
  // text.
  if (!kTables.contains(table)) return StoreResult<bool>::Fail(QStringLiteral("no table %1").arg(table));
  auto q = sql_->Select(QStringLiteral("SELECT count(*) FROM %1 WHERE uid = ?").arg(table), {uid});
  // A failed Select and a missing count row both return the runner's last error.
  if (!q || !q->next()) return Fail<bool>(*sql_);
  return StoreResult<bool>::Ok(q->value(0).toLongLong() > 0);
}

}  // namespace kelvara
