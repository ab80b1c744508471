/*
 * Records a visit's events in the history store and keeps a few per-user defaults in the settings.
 * The engineer-name and last-drive helpers read and write settings keys. The visit_events
 * functions turn parameter sets into snapshot values for HistoryStore, and ParametersLoaded puts a
 * load and its after-load snapshot in one batch, so both are kept or neither is. EndVisit drops
 * the as-left set when the visit's last snapshot is already an equal "as left".
 */
#include "history/visit_events.h"

#include "history/history_adapters.h"
#include "history/history_sql.h"
#include "history/history_url.h"

#include <algorithm>

namespace kelvara {

QString DefaultEngineerName() {
  const QString set = HistorySetting("history/engineer").trimmed();
  if (!set.isEmpty()) return set;
  // The first non-blank of these variables wins; "unknown" keeps the name from ever being empty.
  for (const char* var : {"USER", "LOGNAME", "USERNAME"}) {
    const QString name = qEnvironmentVariable(var).trimmed();
    if (!name.isEmpty()) return name;
  }
  return QStringLiteral("unknown");
}

namespace {

QByteArray PortKey(const QString& port) {
  // Only the port's own letters and digits make the key: nothing else reaches the settings.
  QString clean;
  for (QChar c : port) {
    if (c.isLetterOrNumber()) clean += c;
  }
  // For example, "/dev/ttyUSB0" gives "history/lastDrive/devttyUSB0"; every port without letters
  // or digits shares ".../none".
  return "history/lastDrive/" + (clean.isEmpty() ? QStringLiteral("none") : clean).toUtf8();
}

}  // namespace

QString LastDriveForPort(const QString& port) { return HistorySetting(PortKey(port).constData()); }

void RememberDriveForPort(const QString& port, const QString& drive) {
  SetHistorySetting(PortKey(port).constData(), drive);
}

namespace visit_events {

StoreResult<HistoryId> ParametersRead(HistoryStore& store, HistoryId visit, const ParameterSet& set,
                                      const QDateTime& at) {
  return store.RecordRead(visit, SnapshotValuesOf(set), at);
}

StoreResult<HistoryId> ParametersLoaded(HistoryStore& store, HistoryId visit, const QString& source,
                                        const WriteOutcome& outcome,
                                        const std::optional<ParameterSet>& after, const QDateTime& at) {
  using R = StoreResult<HistoryId>;
  // The load row and its after-load snapshot are written inside one batch.
  if (!store.BeginBatch()) return R::Fail(store.sql().error());
  auto load = store.RecordLoad(visit, LoadRecordOf(source, outcome), at);
  if (load.ok() && after) {
    auto snap = store.RecordSnapshot(visit, SnapshotKind::kAfterLoad, SnapshotValuesOf(*after), QString(), at);
    // A failed snapshot makes the whole call fail with the snapshot's error, in place of the
    // load's id.
    if (!snap.ok()) load = R::Fail(snap.error);
  }
  if (!load.ok()) {
    // Abandoning the batch keeps a load row from staying behind without its snapshot.
    store.AbandonBatch();
    return load;
  }
  // A failed commit reports the SQL error even though both records were accepted.
  if (!store.CommitBatch()) return R::Fail(store.sql().error());
  return load;
}

StoreResult<HistoryId> ParametersTuned(HistoryStore& store, HistoryId visit, const ParameterSet& set,
                                       const QDateTime& at) {
  return store.RecordSnapshot(visit, SnapshotKind::kAfterTune, SnapshotValuesOf(set), QString(), at);
}

StoreResult<HistoryId> ParametersSaved(HistoryStore& store, HistoryId visit, const ParameterSet& set,
                                       const QDateTime& at) {
  return store.RecordSnapshot(visit, SnapshotKind::kAsLeft, SnapshotValuesOf(set),
                              QStringLiteral("SaveToDrive"), at);
}

StoreResult<Done> EndVisit(HistoryStore& store, HistoryId visit, const QString& note,
                           const std::optional<ParameterSet>& asLeft, const QDateTime& at) {
  std::optional<std::vector<SnapshotValue>> values;
  if (asLeft) values = SnapshotValuesOf(*asLeft);
  // Saved to the drive just before and unchanged since: that "as left" stands already.
  if (values) {
    auto row = store.Visit(visit);
    // Any failed read here leaves `values` as it is, so the as-left set is recorded again rather
    // than lost.
    auto list = row.ok() && *row.value ? store.Snapshots((*row.value)->driveId)
                                       : StoreResult<std::vector<SnapshotSummary>>::Fail(row.error);
    if (list.ok()) {
      std::optional<HistoryId> last;
      for (const SnapshotSummary& s : *list.value) {
        // Keeps the visit's last snapshot in the order that Snapshots lists them.
        if (s.visitId == visit) last = s.id;
      }
      if (last) {
        auto snap = store.Snapshot(*last);
        if (snap.ok() && *snap.value && (*snap.value)->kind == SnapshotKind::kAsLeft) {
          const auto& held = (*snap.value)->values;
          // Equal only with the same length and the same key and raw value pair by pair in order;
          // a reordered set counts as different.
          const bool same = held.size() == values->size() &&
                            std::equal(held.begin(), held.end(), values->begin(),
                                       [](const SnapshotValue& a, const SnapshotValue& b) {
                                         return a.key == b.key && a.raw == b.raw;
                                       });
          if (same) values.reset();
        }
      }
    }
  }
  // When `values` was reset, the store is given no as-left set for this visit.
  return store.EndVisit(visit, note, values, at);
}

}  // namespace visit_events

}  // namespace kelvara
