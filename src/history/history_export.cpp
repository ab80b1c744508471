/*
 * Writes one drive's whole history to an indented JSON document and reads such documents back into
 * a history store. Export loads the drive, its added notes and its visits. It then fetches each
 * per-visit record table through Refs in time order and nests the records under their visits, each
 * carrying its uid. Import parses first and stores later. ReadFileHistory checks the entire file
 * through a Reader into plain FileHistory structs. Only then does ImportHistoryJson write them
 * inside one store batch, skipping any record whose uid is already present, so a repeated import
 * adds no second copy. ImportHistoryFile puts file-type and size checks in front.
 */
#include "history/history_export.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>

#include <cmath>
#include <map>

#include "common/atomic_write.h"
#include "common/json_keys.h"
#include "common/tool_version.h"
#include "history/history_json.h"
#include "history/history_sql.h"

namespace kelvara {

namespace {

// Converts the time to a fixed offset equal to its own current offset. The ISO text then ends with
// that explicit offset, e.g. +02:00, and reads back to the same instant.
QString TimeText(const QDateTime& t) { return t.toOffsetFromUtc(t.offsetFromUtc()).toString(Qt::ISODateWithMs); }

// The columns every record table shares: row id, uid, owning visit and time. These are enough to
// order the records and to load each one in full later.
struct RecordRef {
  HistoryId id;
  QString uid;
  HistoryId visit;
  QDateTime at;
};

// The records of one table for a drive's visits, by visit.
std::optional<std::map<HistoryId, std::vector<RecordRef>>> Refs(SqlRunner& sql, const char* table,
                                                                const char* timeColumn, HistoryId drive) {
  // The table and column names are formatted into the query text rather than bound, so callers
  // pass only fixed names; the drive id is bound. Ordering by time and then id puts records from
  // the same millisecond in row id order.
  auto q = sql.Select(QStringLiteral("SELECT t.id, t.uid, t.visit_id, t.%2 FROM %1 t JOIN visits v ON v.id = t.visit_id"
                                     " WHERE v.drive_id = ? ORDER BY t.%2, t.id")
                          .arg(QLatin1String(table), QLatin1String(timeColumn)),
                      {drive});
  // A failed query yields empty, and the caller reads the reason from the runner.
  if (!q) return std::nullopt;
  std::map<HistoryId, std::vector<RecordRef>> out;
  while (q->next()) {
    RecordRef r{q->value(0).toLongLong(), q->value(1).toString(), q->value(2).toLongLong(),
                QDateTime::fromMSecsSinceEpoch(q->value(3).toLongLong())};
    // operator[] creates a visit's list on first use, so a visit with no records in this table has
    // no entry at all.
    out[r.visit].push_back(r);
  }
  return out;
}

// Both raw words are written even when reg2 is -1. A missing engineering value becomes JSON null,
// which import leaves unset.
QJsonObject SnapshotValueJson(const SnapshotValue& v) {
  QJsonObject o;
  o.insert(QStringLiteral("key"), v.key);
  o.insert(QStringLiteral("reg"), v.reg);
  o.insert(QStringLiteral("reg2"), v.reg2);
  o.insert(QStringLiteral("unit"), v.unit);
  o.insert(QStringLiteral("raw"), QJsonArray{v.raw[0], v.raw[1]});
  o.insert(QStringLiteral("value"), v.value ? QJsonValue(*v.value) : QJsonValue());
  o.insert(QStringLiteral("volatile"), v.isVolatile);
  return o;
}

}  // namespace

StoreResult<QByteArray> ExportDriveJson(HistoryStore& store, const QString& driveName) {
  using R = StoreResult<QByteArray>;
  auto found = store.DriveByName(driveName);
  if (!found.ok()) return R::Fail(found.error);
  // An ok result holding an empty optional means the lookup worked but no drive has this name.
  if (!*found.value) return R::Fail(QStringLiteral("there is no drive named \"%1\" in the history").arg(driveName));
  const DriveRow drive = **found.value;
  SqlRunner& sql = store.sql();

  QJsonObject d;
  d.insert(QStringLiteral("uid"), drive.uid);
  d.insert(QStringLiteral("name"), drive.details.name);
  d.insert(QStringLiteral("site"), drive.details.site);
  d.insert(QStringLiteral("model"), drive.details.model);
  d.insert(QStringLiteral("notes"), drive.details.notes);
  d.insert(QStringLiteral("created"), TimeText(drive.created));
  QJsonArray notes;
  auto n = sql.Select(QStringLiteral("SELECT uid, at_ms, text FROM drive_notes WHERE drive_id = ? ORDER BY at_ms, id"), {drive.id});
  // A failed note query fails the whole export; no partial document is returned.
  if (!n) return R::Fail(sql.error());
  while (n->next()) {
    notes.append(QJsonObject{{QStringLiteral("uid"), n->value(0).toString()},
                             {QStringLiteral("at"), TimeText(QDateTime::fromMSecsSinceEpoch(n->value(1).toLongLong()))},
                             {QStringLiteral("text"), n->value(2).toString()}});
  }
  // Tells the driver no more rows will be fetched from this query before the queries that follow
  // run.
  n->finish();
  d.insert(QStringLiteral("addedNotes"), notes);

  auto visits = store.Visits(drive.id);
  if (!visits.ok()) return R::Fail(visits.error);
  auto snapshots = Refs(sql, "snapshots", "taken_ms", drive.id);
  auto loads = Refs(sql, "loads", "at_ms", drive.id);
  auto captures = Refs(sql, "captures", "taken_ms", drive.id);
  auto tries = Refs(sql, "tuning_tries", "at_ms", drive.id);
  auto errors = Refs(sql, "error_reads", "at_ms", drive.id);
  auto reports = Refs(sql, "reports", "at_ms", drive.id);
  // All six lookups run before any is checked; any one failure fails the export with the runner's
  // error.
  if (!snapshots || !loads || !captures || !tries || !errors || !reports) return R::Fail(sql.error());

  QJsonArray visitArray;
  for (const VisitRow& v : *visits.value) {
    QJsonObject o;
    o.insert(QStringLiteral("uid"), v.uid);
    o.insert(QStringLiteral("engineer"), v.engineer);
    o.insert(QStringLiteral("started"), TimeText(v.started));
    // An open visit exports ended as null. On import, null and absence both mean the visit is
    // still open.
    o.insert(QStringLiteral("ended"), v.ended ? QJsonValue(TimeText(*v.ended)) : QJsonValue());
    o.insert(QStringLiteral("note"), v.note);
    o.insert(QStringLiteral("endNote"), v.endNote);
    o.insert(QStringLiteral("source"), v.source);

    QJsonArray list;
    // operator[] yields an empty list for a visit without snapshots; it also inserts that empty
    // entry into the map.
    for (const RecordRef& r : (*snapshots)[v.id]) {
      auto s = store.Snapshot(r.id);
      // Each listed record is loaded in full, and a failed or empty lookup stops the export.
      if (!s.ok() || !*s.value) return R::Fail(s.error);
      QJsonArray values;
      for (const SnapshotValue& x : (*s.value)->values) values.append(SnapshotValueJson(x));
      list.append(QJsonObject{{QStringLiteral("uid"), r.uid},
                              {QStringLiteral("kind"), SnapshotKindName((*s.value)->kind)},
                              {QStringLiteral("taken"), TimeText(r.at)},
                              {QStringLiteral("note"), (*s.value)->note},
                              {QStringLiteral("values"), values}});
    }
    o.insert(QStringLiteral("snapshots"), list);

    // list is reused for every record kind, so it must be emptied first or the previous kind's
    // entries would carry over into this one.
    list = {};
    for (const RecordRef& r : (*loads)[v.id]) {
      auto l = store.Load(r.id);
      if (!l.ok() || !*l.value) return R::Fail(l.error);
      QJsonArray results;
      for (const LoadRegisterResult& x : (*l.value)->results) {
        results.append(QJsonObject{{QStringLiteral("key"), x.key},
                                   {QStringLiteral("reg"), x.reg},
                                   {QStringLiteral("value"), x.value},
                                   {QStringLiteral("outcome"), LoadOutcomeName(x.outcome)}});
      }
      list.append(QJsonObject{{QStringLiteral("uid"), r.uid},
                              {QStringLiteral("at"), TimeText(r.at)},
                              {QStringLiteral("source"), (*l.value)->source},
                              {QStringLiteral("results"), results}});
    }
    o.insert(QStringLiteral("loads"), list);

    list = {};
    for (const RecordRef& r : (*captures)[v.id]) {
      auto c = store.Capture(r.id);
      if (!c.ok() || !*c.value) return R::Fail(c.error);
      const CaptureRecord& rec = (*c.value)->record;
      QJsonArray channels;
      for (const CaptureChannel& ch : rec.channels) {
        QJsonArray samples;
        // JSON has no NaN or infinity, so such samples are written as null; import turns null back
        // into NaN.
        for (float s : ch.samples) samples.append(std::isfinite(s) ? QJsonValue(static_cast<double>(s)) : QJsonValue());
        channels.append(QJsonObject{{QStringLiteral("name"), ch.name},
                                    {QStringLiteral("unit"), ch.unit},
                                    {QStringLiteral("samples"), samples}});
      }
      list.append(QJsonObject{{QStringLiteral("uid"), r.uid},
                              {QStringLiteral("taken"), TimeText(r.at)},
                              {QStringLiteral("window"), rec.window},
                              {QStringLiteral("traceTime"), rec.traceTime},
                              {QStringLiteral("samplePeriodMs"), rec.samplePeriodMs},
                              {QStringLiteral("parameters"), TextPairsJson(rec.parameters)},
                              {QStringLiteral("figures"), FiguresJson((*c.value)->figures)},
                              {QStringLiteral("channels"), channels}});
    }
    o.insert(QStringLiteral("captures"), list);

    list = {};
    for (const RecordRef& r : (*tries)[v.id]) {
      auto t = store.TuningTryById(r.id);
      if (!t.ok() || !*t.value) return R::Fail(t.error);
      const TuningTry& x = **t.value;
      list.append(QJsonObject{{QStringLiteral("uid"), r.uid},
                              {QStringLiteral("at"), TimeText(r.at)},
                              {QStringLiteral("number"), x.number},
                              {QStringLiteral("gains"), NumberPairsJson(x.gains)},
                              {QStringLiteral("figures"), FiguresJson(x.figures)},
                              {QStringLiteral("predicted"), FiguresJson(x.predicted)},
                              {QStringLiteral("best"), x.best},
                              {QStringLiteral("note"), x.note}});
    }
    o.insert(QStringLiteral("tuningTries"), list);

    list = {};
    for (const RecordRef& r : (*errors)[v.id]) {
      auto e = store.ErrorRead(r.id);
      if (!e.ok()) return R::Fail(e.error);
      QJsonArray records;
      for (const ErrorRecord& x : *e.value) {
        // The error names are written for readers only; import rebuilds them from raw.
        records.append(QJsonObject{{QStringLiteral("number"), x.number},
                                   {QStringLiteral("raw"), static_cast<int>(x.raw)},
                                   {QStringLiteral("errors"), QJsonArray::fromStringList(x.errors)}});
      }
      list.append(QJsonObject{{QStringLiteral("uid"), r.uid},
                              {QStringLiteral("at"), TimeText(r.at)},
                              {QStringLiteral("records"), records}});
    }
    o.insert(QStringLiteral("errorReads"), list);

    list = {};
    for (const RecordRef& r : (*reports)[v.id]) {
      auto p = store.ReportPath(r.id);
      // Only the report's path is exported, not the report file itself.
      if (!p.ok() || !*p.value) return R::Fail(p.error);
      list.append(QJsonObject{{QStringLiteral("uid"), r.uid},
                              {QStringLiteral("at"), TimeText(r.at)},
                              {QStringLiteral("path"), **p.value}});
    }
    o.insert(QStringLiteral("reports"), list);
    visitArray.append(o);
  }

  QJsonObject root;
  root.insert(QStringLiteral("format"), QString::fromLatin1(kHistoryExportFormat));
  root.insert(QStringLiteral("version"), kHistoryExportVersion);
  root.insert(QStringLiteral("tool"), ToolVersionText());
  // The export time is the current local time with its offset, written through TimeText like every
  // other time.
  root.insert(QStringLiteral("exported"), TimeText(QDateTime::currentDateTime()));
  root.insert(QStringLiteral("drive"), d);
  root.insert(QStringLiteral("visits"), visitArray);
  return R::Ok(QJsonDocument(root).toJson(QJsonDocument::Indented));
}

// The whole document is built in memory first, so nothing is written when building fails. A reason
// returned by WriteFileAtomically means the write failed.
StoreResult<Done> ExportDrive(HistoryStore& store, const QString& driveName, const QString& path) {
  auto json = ExportDriveJson(store, driveName);
  if (!json.ok()) return StoreResult<Done>::Fail(json.error);
  if (const auto why = WriteFileAtomically(path, *json.value)) return StoreResult<Done>::Fail(*why);
  return StoreResult<Done>::Ok({});
}

// ---- Import ---------------------------------------------------------------------------------

namespace {

// Reading the file: every value checked, each error naming where it is.
class Reader {
 public:
  // Holds only the first failure. Later checks still run but cannot overwrite it, so the message
  // names the earliest bad value in reading order.
  QString error;

  // Always returns false, so a check can end with return r.Fail(...).
  bool Fail(const QString& where, const QString& why) {
    if (error.isEmpty()) error = where + QStringLiteral(": ") + why;
    return false;
  }
  // An absent optional key gives an empty string. A present value that is not a string fails, null
  // included, and so does text longer than maxLength UTF-16 units.
  std::optional<QString> Text(const QJsonObject& o, const char* key, const QString& where, bool required = true,
                              qsizetype maxLength = 100000) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() && !required) return QString();
    if (!v.isString()) {
      Fail(where + QLatin1Char('.') + QLatin1String(key), QStringLiteral("not a text"));
      return std::nullopt;
    }
    if (v.toString().size() > maxLength) {
      Fail(where + QLatin1Char('.') + QLatin1String(key), QStringLiteral("too long"));
      return std::nullopt;
    }
    return v.toString();
  }
  // Accepts ISO 8601 text with milliseconds and an offset, as TimeText writes it. A missing key or
  // text Qt cannot parse fails with the key's location.
  std::optional<QDateTime> Time(const QJsonObject& o, const char* key, const QString& where) {
    const auto t = Text(o, key, where);
    if (!t) return std::nullopt;
    const QDateTime at = QDateTime::fromString(*t, Qt::ISODateWithMs);
    if (!at.isValid()) {
      Fail(where + QLatin1Char('.') + QLatin1String(key), QStringLiteral("not an ISO 8601 time"));
      return std::nullopt;
    }
    return at;
  }
  // Reading with a NaN default turns any non-number into NaN, which the finiteness test rejects.
  // For example, 3.5 fails the floor test, and 70000 fails against the range 0..65535.
  std::optional<qint64> Whole(const QJsonObject& o, const char* key, const QString& where, qint64 lo, qint64 hi) {
    const QJsonValue v = o.value(QLatin1String(key));
    const double d = v.toDouble(std::nan(""));
    if (!v.isDouble() || !std::isfinite(d) || std::floor(d) != d || d < static_cast<double>(lo) ||
        d > static_cast<double>(hi)) {
      Fail(where + QLatin1Char('.') + QLatin1String(key), QStringLiteral("not a whole number %1..%2").arg(lo).arg(hi));
      return std::nullopt;
    }
    return static_cast<qint64>(d);
  }
  // An absent list reads as empty, so a file may omit any list read this way. A present value that
  // is not a list fails.
  std::optional<QJsonArray> Array(const QJsonObject& o, const char* key, const QString& where) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined()) return QJsonArray();
    if (!v.isArray()) {
      Fail(where + QLatin1Char('.') + QLatin1String(key), QStringLiteral("not a list"));
      return std::nullopt;
    }
    return v.toArray();
  }
  // A uid must be 1 to 64 characters; its content is not otherwise checked.
  std::optional<QString> Uid(const QJsonObject& o, const QString& where) {
    const auto uid = Text(o, "uid", where);
    if (!uid) return std::nullopt;
    if (uid->isEmpty() || uid->size() > 64) {
      Fail(where + QStringLiteral(".uid"), QStringLiteral("not a record id"));
      return std::nullopt;
    }
    return uid;
  }
};

// A visit exactly as the file gives it, with its records grouped by kind, held until the whole
// file has passed its checks.
struct FileVisit {
  QString uid;
  QString engineer, note, endNote, source;
  QDateTime started;
  std::optional<QDateTime> ended;
  struct Snap { QString uid; SnapshotKind kind; QDateTime taken; QString note; std::vector<SnapshotValue> values; };
  struct Ld { QString uid; QDateTime at; LoadRecord load; };
  struct Cap { QString uid; CaptureRecord record; std::vector<FigureLine> figures; };
  struct Try { QString uid; QDateTime at; TuningTry attempt; };
  struct Err { QString uid; QDateTime at; std::vector<ErrorRecord> records; };
  struct Rep { QString uid; QDateTime at; QString path; };
  std::vector<Snap> snapshots;
  std::vector<Ld> loads;
  std::vector<Cap> captures;
  std::vector<Try> tries;
  std::vector<Err> errors;
  std::vector<Rep> reports;
};

// A drive note from the file's addedNotes list.
struct FileNote {
  QString uid;
  QDateTime at;
  QString text;
};

// The whole checked file. Nothing reaches the store until ReadFileHistory returns one of these.
struct FileHistory {
  QString driveUid;
  DriveDetails drive;
  QDateTime created;
  std::vector<FileNote> notes;
  std::vector<FileVisit> visits;
};

// Lets a malformed figure list record a located error in the Reader. An absent key reaches
// FiguresFromJson as an empty array.
std::optional<std::vector<FigureLine>> Figures(Reader& r, const QJsonObject& o, const char* key, const QString& where) {
  const auto a = r.Array(o, key, where);
  if (!a) return std::nullopt;
  auto f = FiguresFromJson(*a);
  if (!f) r.Fail(where + QLatin1Char('.') + QLatin1String(key), QStringLiteral("not a list of figures"));
  return f;
}

// The visit's own fields are all read before any is checked. A failure returns false with the
// located reason left in r.error.
bool ReadVisit(Reader& r, const QJsonObject& o, const QString& where, FileVisit* v) {
  const auto uid = r.Uid(o, where);
  const auto engineer = r.Text(o, "engineer", where);
  const auto started = r.Time(o, "started", where);
  const auto note = r.Text(o, "note", where, false);
  const auto endNote = r.Text(o, "endNote", where, false);
  const auto source = r.Text(o, "source", where, false);
  if (!uid || !engineer || !started || !note || !endNote || !source) return false;
  v->uid = *uid;
  v->engineer = *engineer;
  v->started = *started;
  v->note = *note;
  v->endNote = *endNote;
  v->source = *source;
  // ended is optional. Only a value that is neither null nor absent is read, and it must then be a
  // valid time.
  if (!o.value(QLatin1String("ended")).isNull() && !o.value(QLatin1String("ended")).isUndefined()) {
    const auto ended = r.Time(o, "ended", where);
    if (!ended) return false;
    v->ended = *ended;
  }

  // Runs read on each element of the named list, passing a location such as visits[2].loads[0] for
  // its errors. An element that is not an object fails, and so does the first element read
  // rejects.
  auto each = [&](const char* key, auto&& read) {
    const auto list = r.Array(o, key, where);
    if (!list) return false;
    for (qsizetype i = 0; i < list->size(); ++i) {
      const QString at = QStringLiteral("%1.%2[%3]").arg(where, QLatin1String(key)).arg(i);
      if (!(*list)[i].isObject()) return r.Fail(at, QStringLiteral("not an object"));
      if (!read((*list)[i].toObject(), at)) return false;
    }
    return true;
  };

  // The && chain stops at the first list that fails, leaving the later lists unread.
  const bool ok =
      each("snapshots", [&](const QJsonObject& s, const QString& at) {
        FileVisit::Snap x;
        const auto suid = r.Uid(s, at);
        const auto kind = r.Text(s, "kind", at);
        const auto taken = r.Time(s, "taken", at);
        const auto snote = r.Text(s, "note", at, false);
        if (!suid || !kind || !taken || !snote) return false;
        const auto k = SnapshotKindFromName(*kind);
        if (!k) return r.Fail(at + QStringLiteral(".kind"), QStringLiteral("not a snapshot kind"));
        x.uid = *suid;
        x.kind = *k;
        x.taken = *taken;
        x.note = *snote;
        // The snapshot is stored only after every entry in its values list has passed.
        return [&] {
                 const auto values = r.Array(s, "values", at);
                 if (!values) return false;
                 for (qsizetype i = 0; i < values->size(); ++i) {
                   const QString vat = QStringLiteral("%1.values[%2]").arg(at).arg(i);
                   // toObject on a non-object gives an empty object, so such an element fails on
                   // its missing key ("not a text").
                   const QJsonObject e = (*values)[i].toObject();
                   SnapshotValue sv;
                   const auto key = r.Text(e, "key", vat, true, 64);
                   const auto reg = r.Whole(e, "reg", vat, 0, 65535);
                   const auto reg2 = r.Whole(e, "reg2", vat, -1, 65535);
                   const auto unit = r.Text(e, "unit", vat, false, 32);
                   const QJsonArray raw = e.value(QLatin1String("raw")).toArray();
                   if (!key || !reg || !reg2 || !unit) return false;
                   // raw must be a list of exactly two numbers; anything else fails the snapshot.
                   if (raw.size() != 2 || !raw[0].isDouble() || !raw[1].isDouble()) {
                     return r.Fail(vat + QStringLiteral(".raw"), QStringLiteral("not two register values"));
                   }
                   sv.key = *key;
                   sv.reg = static_cast<int>(*reg);
                   sv.reg2 = static_cast<int>(*reg2);
                   sv.unit = *unit;
                   sv.raw = {raw[0].toInt(), raw[1].toInt()};
                   if (e.value(QLatin1String("value")).isDouble()) sv.value = e.value(QLatin1String("value")).toDouble();
                   // volatile defaults to false when it is missing or not a boolean.
                   sv.isVolatile = e.value(QLatin1String("volatile")).toBool(false);
                   x.values.push_back(sv);
                 }
                 v->snapshots.push_back(std::move(x));
                 return true;
               }();
      }) &&
      each("loads", [&](const QJsonObject& l, const QString& at) {
        FileVisit::Ld x;
        const auto luid = r.Uid(l, at);
        const auto when = r.Time(l, "at", at);
        const auto src = r.Text(l, "source", at, false);
        const auto results = r.Array(l, "results", at);
        // results is read as a list, so an absent one leaves the load with no register results.
        if (!luid || !when || !src || !results) return false;
        x.uid = *luid;
        x.at = *when;
        x.load.source = *src;
        for (qsizetype i = 0; i < results->size(); ++i) {
          const QString rat = QStringLiteral("%1.results[%2]").arg(at).arg(i);
          const QJsonObject e = (*results)[i].toObject();
          const auto key = r.Text(e, "key", rat, true, 64);
          const auto reg = r.Whole(e, "reg", rat, 0, 65535);
          const auto value = r.Whole(e, "value", rat, -65536, 65535);
          const auto outcome = r.Text(e, "outcome", rat);
          if (!key || !reg || !value || !outcome) return false;
          const auto o2 = LoadOutcomeFromName(*outcome);
          if (!o2) return r.Fail(rat + QStringLiteral(".outcome"), QStringLiteral("not written / not written / uncertain"));
          x.load.results.push_back({*key, static_cast<int>(*reg), static_cast<int>(*value), *o2});
        }
        v->loads.push_back(std::move(x));
        return true;
      }) &&
      each("captures", [&](const QJsonObject& c, const QString& at) {
        FileVisit::Cap x;
        const auto cuid = r.Uid(c, at);
        const auto taken = r.Time(c, "taken", at);
        const auto window = r.Text(c, "window", at, true, 200);
        const auto traceTime = r.Text(c, "traceTime", at, false, 200);
        const auto params = r.Array(c, "parameters", at);
        const auto figures = Figures(r, c, "figures", at);
        const auto channels = r.Array(c, "channels", at);
        if (!cuid || !taken || !window || !traceTime || !params || !figures || !channels) return false;
        // An absent or non-numeric samplePeriodMs reads as -1 and fails, so the field is required
        // in effect. 0 is accepted, and GhostTraceOf then keeps the base's TraceTime.
        const double period = c.value(QLatin1String("samplePeriodMs")).toDouble(-1);
        if (!std::isfinite(period) || period < 0 || period > 1e6) {
          return r.Fail(at + QStringLiteral(".samplePeriodMs"), QStringLiteral("not a sample period"));
        }
        const auto pairs = TextPairsFromJson(*params);
        if (!pairs) return r.Fail(at + QStringLiteral(".parameters"), QStringLiteral("not a list of name and value"));
        x.uid = *cuid;
        x.record.taken = *taken;
        x.record.window = *window;
        x.record.traceTime = *traceTime;
        x.record.samplePeriodMs = period;
        x.record.parameters = *pairs;
        x.figures = *figures;
        // The figures' text forms are rebuilt from the parsed figures, not taken from the file.
        x.record.figures = FigureTexts(*figures);
        // Limits of 32 channels and one million samples per channel bound what one capture can
        // make the import allocate.
        if (channels->size() > 32) return r.Fail(at + QStringLiteral(".channels"), QStringLiteral("too many"));
        for (qsizetype i = 0; i < channels->size(); ++i) {
          const QString chat = QStringLiteral("%1.channels[%2]").arg(at).arg(i);
          const QJsonObject ch = (*channels)[i].toObject();
          const auto name = r.Text(ch, "name", chat, true, 64);
          const auto unit = r.Text(ch, "unit", chat, false, 32);
          const auto samples = r.Array(ch, "samples", chat);
          if (!name || !unit || !samples) return false;
          if (samples->size() > 1'000'000) return r.Fail(chat, QStringLiteral("too many samples"));
          CaptureChannel cc{*name, *unit, {}};
          cc.samples.reserve(static_cast<std::size_t>(samples->size()));
          for (const QJsonValue& s : *samples) {
            // null stands for a non-finite sample, as export writes it.
            if (s.isNull()) {
              cc.samples.push_back(std::nanf(""));
            } else if (s.isDouble()) {
              cc.samples.push_back(static_cast<float>(s.toDouble()));
            } else {
              return r.Fail(chat + QStringLiteral(".samples"), QStringLiteral("not numbers"));
            }
          }
          x.record.channels.push_back(std::move(cc));
        }
        v->captures.push_back(std::move(x));
        return true;
      }) &&
      each("tuningTries", [&](const QJsonObject& t, const QString& at) {
        FileVisit::Try x;
        const auto tuid = r.Uid(t, at);
        const auto when = r.Time(t, "at", at);
        const auto number = r.Whole(t, "number", at, 0, 1000000);
        const auto gains = r.Array(t, "gains", at);
        const auto figures = Figures(r, t, "figures", at);
        const auto predicted = Figures(r, t, "predicted", at);
        const auto note = r.Text(t, "note", at, false);
        if (!tuid || !when || !number || !gains || !figures || !predicted || !note) return false;
        const auto g = NumberPairsFromJson(*gains);
        if (!g) return r.Fail(at + QStringLiteral(".gains"), QStringLiteral("not a list of name and number"));
        x.uid = *tuid;
        x.at = *when;
        x.attempt.number = static_cast<int>(*number);
        x.attempt.gains = *g;
        x.attempt.figures = *figures;
        x.attempt.predicted = *predicted;
        // best defaults to false when it is missing or not a boolean.
        x.attempt.best = t.value(QLatin1String("best")).toBool(false);
        x.attempt.note = *note;
        v->tries.push_back(std::move(x));
        return true;
      }) &&
      each("errorReads", [&](const QJsonObject& e, const QString& at) {
        FileVisit::Err x;
        const auto euid = r.Uid(e, at);
        const auto when = r.Time(e, "at", at);
        const auto records = r.Array(e, "records", at);
        if (!euid || !when || !records) return false;
        // At most ten records, the size of the drive's error history, each numbered 0..9.
        if (records->size() > 10) return r.Fail(at + QStringLiteral(".records"), QStringLiteral("more than ten"));
        x.uid = *euid;
        x.at = *when;
        for (qsizetype i = 0; i < records->size(); ++i) {
          const QString rat = QStringLiteral("%1.records[%2]").arg(at).arg(i);
          const QJsonObject rec = (*records)[i].toObject();
          const auto number = r.Whole(rec, "number", rat, 0, 9);
          const auto raw = r.Whole(rec, "raw", rat, 0, 65535);
          if (!number || !raw) return false;
          ErrorRecord er;
          er.number = static_cast<int>(*number);
          er.raw = static_cast<std::uint16_t>(*raw);
          // The names follow from the bits, whatever the file says.
          for (const ErrorKind& kind : kShownErrorKinds) {
            if (er.Set(kind.bit)) er.errors << QString::fromLatin1(kind.name);
          }
          x.records.push_back(er);
        }
        v->errors.push_back(std::move(x));
        return true;
      }) &&
      each("reports", [&](const QJsonObject& p, const QString& at) {
        const auto puid = r.Uid(p, at);
        const auto when = r.Time(p, "at", at);
        const auto path = r.Text(p, "path", at, true, 4096);
        if (!puid || !when || !path) return false;
        // Only the path is kept; the report file is not read or checked.
        v->reports.push_back({*puid, *when, *path});
        return true;
      });
  return ok;
}

// Checks run in order: JSON syntax, then a top-level object carrying the export format tag, then
// no repeated key anywhere in the text, then the version, and then the drive and the visits. On
// any failure why gets the reason and the result is empty.
std::optional<FileHistory> ReadFileHistory(const QByteArray& json, QString* why) {
  QJsonParseError parse{};
  const QJsonDocument doc = QJsonDocument::fromJson(json, &parse);
  if (parse.error != QJsonParseError::NoError) {
    *why = QStringLiteral("it is not a Kelvara history export (%1 at byte %2)").arg(parse.errorString()).arg(parse.offset);
    return std::nullopt;
  }
  // object() on a non-object document gives an empty object, whose missing format tag fails the
  // test below.
  const QJsonObject root = doc.object();
  if (!doc.isObject() || root.value(QLatin1String("format")).toString() != QLatin1String(kHistoryExportFormat)) {
    *why = QStringLiteral("it is not a Kelvara history export");
    return std::nullopt;
  }
  // The parsed objects hold one value per key, so a repeated key is searched for in the raw bytes;
  // only its first 40 characters are shown.
  if (const auto dup = FindDuplicateJsonKey(json)) {
    *why = QStringLiteral("it names \"%1\" twice in one place").arg(dup->key.left(40));
    return std::nullopt;
  }
  const QJsonValue version = root.value(QLatin1String("version"));
  // The version must be a whole number of at least 1, so 1.5 and 0 fail here. A version above
  // kHistoryExportVersion fails next, with both numbers named.
  if (!version.isDouble() || version.toDouble() != std::floor(version.toDouble()) || version.toDouble() < 1) {
    *why = QStringLiteral("version: not a whole number");
    return std::nullopt;
  }
  if (version.toDouble() > kHistoryExportVersion) {
    *why = QStringLiteral("it was written by a newer Kelvara (export version %1; this Kelvara reads %2)")
               .arg(version.toDouble())
               .arg(kHistoryExportVersion);
    return std::nullopt;
  }
  Reader r;
  FileHistory h;
  // A missing or non-object drive becomes an empty object and fails on its uid.
  const QJsonObject d = root.value(QLatin1String("drive")).toObject();
  const auto uid = r.Uid(d, QStringLiteral("drive"));
  const auto name = r.Text(d, "name", QStringLiteral("drive"), true, 200);
  const auto site = r.Text(d, "site", QStringLiteral("drive"), false, 1000);
  const auto model = r.Text(d, "model", QStringLiteral("drive"), false, 200);
  const auto notes = r.Text(d, "notes", QStringLiteral("drive"), false);
  const auto created = r.Time(d, "created", QStringLiteral("drive"));
  const auto added = r.Array(d, "addedNotes", QStringLiteral("drive"));
  if (!uid || !name || !site || !model || !notes || !created || !added) {
    *why = r.error;
    return std::nullopt;
  }
  // The name is trimmed before use, and a name of only spaces is refused.
  if (name->trimmed().isEmpty()) {
    *why = QStringLiteral("drive.name: empty");
    return std::nullopt;
  }
  h.driveUid = *uid;
  h.drive = {name->trimmed(), *site, *model, *notes};
  h.created = *created;
  for (qsizetype i = 0; i < added->size(); ++i) {
    const QString at = QStringLiteral("drive.addedNotes[%1]").arg(i);
    // A non-object note becomes an empty object and fails on its uid.
    const QJsonObject n = (*added)[i].toObject();
    const auto nuid = r.Uid(n, at);
    const auto when = r.Time(n, "at", at);
    const auto text = r.Text(n, "text", at);
    if (!nuid || !when || !text) {
      *why = r.error;
      return std::nullopt;
    }
    h.notes.push_back({*nuid, *when, *text});
  }
  const QJsonValue visits = root.value(QLatin1String("visits"));
  if (!visits.isArray()) {
    *why = QStringLiteral("visits: not a list");
    return std::nullopt;
  }
  const QJsonArray list = visits.toArray();
  for (qsizetype i = 0; i < list.size(); ++i) {
    const QString at = QStringLiteral("visits[%1]").arg(i);
    FileVisit v;
    // A non-object visit never reaches ReadVisit and leaves r.error empty, hence the fallback
    // message.
    if (!list[i].isObject() || !ReadVisit(r, list[i].toObject(), at, &v)) {
      *why = r.error.isEmpty() ? at + QStringLiteral(": not an object") : r.error;
      return std::nullopt;
    }
    h.visits.push_back(std::move(v));
  }
  return h;
}

}  // namespace

// For example, 1 visit added, 3 records added and 2 known give: Imported into drive "X": 1 visit
// added, 3 records added; 2 were here already. Any notes follow the final period, each after a
// space.
QString ImportSummary::Text() const {
  QString text = QStringLiteral("Imported into drive \"%1\"%2: %3 visit%4 added, %5 record%6 added")
                     .arg(drive, driveAdded ? QStringLiteral(" (new here)") : QString())
                     .arg(visitsAdded)
                     .arg(visitsAdded == 1 ? QString() : QStringLiteral("s"))
                     .arg(recordsAdded)
                     .arg(recordsAdded == 1 ? QString() : QStringLiteral("s"));
  // Known visits and known records are reported as one sum.
  if (recordsKnown > 0 || visitsKnown > 0) {
    text += QStringLiteral("; %1 were here already").arg(recordsKnown + visitsKnown);
  }
  if (visitsElsewhere > 0) {
    text += QStringLiteral("; %1 visit%2 left out: this history holds %3 under another drive")
                .arg(visitsElsewhere)
                .arg(visitsElsewhere == 1 ? QString() : QStringLiteral("s"))
                .arg(visitsElsewhere == 1 ? QStringLiteral("it") : QStringLiteral("them"));
  }
  text += QLatin1Char('.');
  for (const QString& n : notes) text += QLatin1Char(' ') + n;
  return text;
}

// The file is fully read and checked before the batch begins. All writes then happen in one batch,
// committed only when every step succeeds; every earlier return goes through the guard.
StoreResult<ImportSummary> ImportHistoryJson(HistoryStore& store, const QByteArray& json,
                                             const std::optional<QString>& as) {
  using R = StoreResult<ImportSummary>;
  QString why;
  auto file = ReadFileHistory(json, &why);
  if (!file) return R::Fail(why);
  ImportSummary sum;
  DriveDetails details = file->drive;
  // `as` replaces the file's drive name, so the history lands under that drive; only a name that
  // is empty after trimming is refused.
  if (as) {
    if (as->trimmed().isEmpty()) return R::Fail(QStringLiteral("the drive name to import as is empty"));
    details.name = as->trimmed();
  }
  sum.drive = details.name;

  if (!store.BeginBatch()) return R::Fail(store.sql().error());
  // On any return before done is set, the destructor abandons the batch, so no failure leaves it
  // open.
  struct Abandon {
    HistoryStore& s;
    bool done = false;
    ~Abandon() {
      if (!done) s.AbandonBatch();
    }
  } guard{store};
  auto failed = [&](const QString& e) { return R::Fail(e); };

  auto existing = store.DriveByName(details.name);
  if (!existing.ok()) return failed(existing.error);
  HistoryId drive = 0;
  // An existing drive of that name is reused with its own details. Only a differing, non-empty
  // site from the file is mentioned in the summary.
  if (*existing.value) {
    const DriveRow& here = **existing.value;
    drive = here.id;
    if (here.details.site != details.site && !details.site.isEmpty()) {
      sum.notes << QStringLiteral("The file gives the site \"%1\"; this history keeps \"%2\".")
                       .arg(details.site, here.details.site);
    }
  } else {
    auto uidTaken = store.HasUid(QStringLiteral("drives"), file->driveUid);
    if (!uidTaken.ok()) return failed(uidTaken.error);
    // The file's drive uid is passed only when no drive here already has it; otherwise an empty
    // uid is passed.
    auto added = store.AddDrive(details, *uidTaken.value ? QString() : file->driveUid, file->created);
    if (!added.ok()) return failed(added.error);
    drive = *added.value;
    sum.driveAdded = true;
  }
  // Drive notes are matched by uid alone, and a known one counts as already here.
  for (const FileNote& n : file->notes) {
    auto known = store.HasUid(QStringLiteral("drive_notes"), n.uid);
    if (!known.ok()) return failed(known.error);
    if (*known.value) {
      ++sum.recordsKnown;
      continue;
    }
    auto r = store.AddDriveNote(drive, n.text, n.at, n.uid);
    if (!r.ok()) return failed(r.error);
    ++sum.recordsAdded;
  }

  for (const FileVisit& v : file->visits) {
    auto id = store.VisitByUid(v.uid);
    if (!id.ok()) return failed(id.error);
    HistoryId visit = 0;
    // A visit uid already in the history is reused only when it belongs to this drive. Under
    // another drive, the visit and all its records are skipped and counted as left out.
    if (*id.value) {
      auto row = store.Visit(**id.value);
      if (!row.ok() || !*row.value) return failed(row.error);
      if ((*row.value)->driveId != drive) {
        ++sum.visitsElsewhere;
        continue;
      }
      visit = **id.value;
      ++sum.visitsKnown;
    } else {
      // A new visit keeps the file's uid and start time; its end, if any, is applied after its
      // records.
      auto begun = store.BeginVisit(drive, v.engineer, v.note, v.source, v.started, v.uid);
      if (!begun.ok()) return failed(begun.error);
      visit = *begun.value;
      ++sum.visitsAdded;
    }
    // Each record once, by its uid.
    auto add = [&](const char* table, const QString& uid, auto&& record) -> std::optional<QString> {
      auto known = store.HasUid(QString::fromLatin1(table), uid);
      if (!known.ok()) return known.error;
      if (*known.value) {
        ++sum.recordsKnown;
        return std::nullopt;
      }
      auto r = record();
      if (!r.ok()) return r.error;
      ++sum.recordsAdded;
      return std::nullopt;
    };
    for (const auto& s : v.snapshots) {
      if (auto e = add("snapshots", s.uid, [&] { return store.RecordSnapshot(visit, s.kind, s.values, s.note, s.taken, s.uid); })) return failed(*e);
    }
    for (const auto& l : v.loads) {
      if (auto e = add("loads", l.uid, [&] { return store.RecordLoad(visit, l.load, l.at, l.uid); })) return failed(*e);
    }
    for (const auto& c : v.captures) {
      if (auto e = add("captures", c.uid, [&] { return store.RecordCapture(visit, c.record, c.figures, c.uid); })) return failed(*e);
    }
    for (const auto& t : v.tries) {
      if (auto e = add("tuning_tries", t.uid, [&] { return store.RecordTuningTry(visit, t.attempt, t.at, t.uid); })) return failed(*e);
    }
    for (const auto& x : v.errors) {
      if (auto e = add("error_reads", x.uid, [&] { return store.RecordErrorRead(visit, x.records, x.at, x.uid); })) return failed(*e);
    }
    for (const auto& p : v.reports) {
      if (auto e = add("reports", p.uid, [&] { return store.RecordReport(visit, p.path, p.at, p.uid); })) return failed(*e);
    }
    // An end is applied only to a visit still open here, so an existing end is kept. Applying one
    // counts as one added record.
    if (v.ended) {
      auto row = store.Visit(visit);
      if (!row.ok() || !*row.value) return failed(row.error);
      if (!(*row.value)->ended) {
        auto r = store.EndVisit(visit, v.endNote, std::nullopt, *v.ended);
        if (!r.ok()) return failed(r.error);
        ++sum.recordsAdded;
      }
    }
  }
  // done is set first, so the guard does not abandon the batch once the commit has been attempted,
  // whether or not it succeeds.
  guard.done = true;
  if (!store.CommitBatch()) return R::Fail(store.sql().error());
  return R::Ok(sum);
}

// The path must exist, be a regular file and be no larger than kMaxHistoryExportBytes before
// anything is read. Every message shows the path with native separators.
StoreResult<ImportSummary> ImportHistoryFile(HistoryStore& store, const QString& path,
                                             const std::optional<QString>& as) {
  using R = StoreResult<ImportSummary>;
  const QString shown = QDir::toNativeSeparators(path);
  const QFileInfo info(path);
  if (!info.exists()) return R::Fail(QStringLiteral("%1 does not exist").arg(shown));
  // Not a FIFO or a device: those would block or never end.
  if (!info.isFile()) return R::Fail(QStringLiteral("%1 is not a regular file").arg(shown));
  if (info.size() > kMaxHistoryExportBytes) return R::Fail(QStringLiteral("%1 is too large for a history export").arg(shown));
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return R::Fail(QStringLiteral("cannot read %1: %2").arg(shown, file.errorString()));
  // Reading one byte past the limit catches a file that grew after the size check.
  const QByteArray bytes = file.read(kMaxHistoryExportBytes + 1);
  if (file.error() != QFileDevice::NoError) return R::Fail(QStringLiteral("cannot read %1: %2").arg(shown, file.errorString()));
  if (bytes.size() > kMaxHistoryExportBytes) return R::Fail(QStringLiteral("%1 is too large for a history export").arg(shown));
  auto r = ImportHistoryJson(store, bytes, as);
  // Every failure, including those from the JSON stage, is prefixed with the path.
  if (!r.ok()) r.error = QStringLiteral("%1 was not imported: %2").arg(shown, r.error);
  return r;
}

}  // namespace kelvara
