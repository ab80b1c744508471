#pragma once
// A visit as the service report tells it: who and why, the parameters as found and as left
// with their differences, and how each step figure moved from the visit's first capture to
// its last (per window).
#include <QString>
#include <optional>
#include <vector>

#include "history/history_store.h"
#include "history/snapshot_diff.h"

namespace kelvara {

struct FigureChange {
  QString window;     // "Position Tuning"
  FigureLine first;   // in the visit's first capture of that window
  FigureLine last;    // in its last one (the same capture when there is one only)
};

struct VisitSummary {
  VisitRow visit;
  QString driveName;
  std::optional<SnapshotRow> asFound;  // the visit's first snapshot
  // The visit's last "as left" snapshot; else its last snapshot of any kind after the first.
  std::optional<SnapshotRow> asLeft;
  std::optional<SnapshotDiff> diff;  // when both are there
  std::vector<FigureChange> figures;
};

StoreResult<VisitSummary> SummariseVisit(HistoryStore& store, HistoryId visit);

}  // namespace kelvara
