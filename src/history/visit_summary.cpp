/*
 * Builds a visit's summary from store reads. It takes the visit row and drive name, then the
 * visit's own snapshots, filtered from the drive's list, to choose as found and as left and diff
 * them. Then it groups the visit's captures by window and pairs each figure of a window's first
 * capture with its same-named figure in the last. Any failed read aborts with its error, except
 * the drive name, which stays empty.
 */
#include "history/visit_summary.h"

#include <map>

namespace kelvara {

StoreResult<VisitSummary> SummariseVisit(HistoryStore& store, HistoryId visit) {
  using R = StoreResult<VisitSummary>;
  auto row = store.Visit(visit);
  if (!row.ok()) return R::Fail(row.error);
  if (!*row.value) return R::Fail(QStringLiteral("there is no visit %1").arg(visit));
  VisitSummary s;
  s.visit = **row.value;
  auto drive = store.DriveById(s.visit.driveId);
  if (drive.ok() && *drive.value) s.driveName = (*drive.value)->details.name;

  auto snapshots = store.Snapshots(s.visit.driveId);
  if (!snapshots.ok()) return R::Fail(snapshots.error);
  std::vector<SnapshotSummary> mine;
  for (const SnapshotSummary& x : *snapshots.value) {
    if (x.visitId == visit) mine.push_back(x);
  }
  std::optional<HistoryId> found, left;
  // The first snapshot in the order that Snapshots lists them.
  if (!mine.empty()) found = mine.front().id;
  for (const SnapshotSummary& x : mine) {
    if (x.kind == SnapshotKind::kAsLeft) left = x.id;
  }
  // With a single snapshot and none of kind as left, asLeft stays empty, so no diff is made.
  if (!left && mine.size() > 1) left = mine.back().id;
  for (auto [id, into] : {std::pair{found, &s.asFound}, std::pair{left, &s.asLeft}}) {
    if (!id) continue;
    auto snap = store.Snapshot(*id);
    if (!snap.ok()) return R::Fail(snap.error);
    *into = *snap.value;
  }
  if (s.asFound && s.asLeft) s.diff = DiffSnapshots(*s.asFound, *s.asLeft);

  auto captures = store.CaptureIds(visit);
  if (!captures.ok()) return R::Fail(captures.error);
  // The first and last capture of each window, in the order the windows first appear.
  std::vector<QString> order;
  std::map<QString, std::pair<StoredCapture, StoredCapture>> ends;
  for (HistoryId id : *captures.value) {
    auto c = store.Capture(id);
    if (!c.ok()) return R::Fail(c.error);
    // A capture id that gives no capture is skipped.
    if (!*c.value) continue;
    const QString window = (*c.value)->record.window;
    auto it = ends.find(window);
    if (it == ends.end()) {
      order.push_back(window);
      // The first capture of a window stands as both ends until a later one replaces the second.
      ends.emplace(window, std::pair{**c.value, **c.value});
    } else {
      it->second.second = **c.value;
    }
  }
  for (const QString& window : order) {
    const auto& [first, last] = ends.at(window);
    for (const FigureLine& f : first.figures) {
      FigureChange change{window, f, f};
      for (const FigureLine& g : last.figures) {
        // Without a same-named figure in the last capture, `last` stays equal to `first`. Figures
        // found only in the last capture are not listed.
        if (g.name == f.name) change.last = g;
      }
      s.figures.push_back(change);
    }
  }
  return R::Ok(std::move(s));
}

}  // namespace kelvara
