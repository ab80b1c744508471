#pragma once
// Two parameter snapshots side by side: of one drive at two moments, or of two drives.
// Volatile entries (the test move, registers 21..27, which the drive does not read back: the
// values are what the tool last sent) can be left out, and then do not count as a change.
#include <QString>
#include <optional>
#include <vector>

#include "history/history_types.h"

namespace kelvara {

struct SnapshotDiffRow {
  QString key;
  int reg = 0;
  std::optional<QString> a, b;  // the value as shown; empty when the snapshot lacks it
  bool changed = false;         // the registers differ, or only one snapshot holds it
  bool isVolatile = false;
};

struct SnapshotDiff {
  std::vector<SnapshotDiffRow> rows;  // a's order, then what only b holds
  // Rows that differ; volatile ones only when asked for.
  int Changed(bool includeVolatile) const;
};

// True for the registers of the test move (21..27).
bool IsVolatileRegister(int reg);

SnapshotDiff DiffSnapshots(const SnapshotRow& a, const SnapshotRow& b);

// "600", "999.9 r/min"; the register values when no engineering value was derived.
QString SnapshotValueText(const SnapshotValue& v);

// The diff as aligned text for a terminal, with a heading naming the two sides and a closing
// count; volatile rows only when asked for (and marked "volatile").
QString SnapshotDiffText(const SnapshotDiff& diff, const QString& aTitle, const QString& bTitle,
                         bool includeVolatile);

// "#12 Press 3, as found, 2026-12-13 10:15"
QString SnapshotTitle(const SnapshotRow& s);

}  // namespace kelvara
