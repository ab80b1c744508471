/*
 * Converts snapshot kinds and load outcomes to the names that are stored and shown, and back
 * again. Each FromName function calls the matching Name function for every value, so the two
 * directions cannot disagree. A name that matches none, including one that differs only in case,
 * gives nullopt.
 */
#include "history/history_types.h"

namespace kelvara {

QString SnapshotKindName(SnapshotKind kind) {
  switch (kind) {
    case SnapshotKind::kAsFound: return QStringLiteral("as found");
    case SnapshotKind::kRead: return QStringLiteral("read");
    case SnapshotKind::kAfterLoad: return QStringLiteral("after load");
    case SnapshotKind::kAfterTune: return QStringLiteral("after tune");
    case SnapshotKind::kAsLeft: return QStringLiteral("as left");
  }
  // Reached only for a value outside the listed enumerators, such as one cast from a stored
  // number.
  return QStringLiteral("read");
}

std::optional<SnapshotKind> SnapshotKindFromName(const QString& name) {
  for (SnapshotKind k : kSnapshotKinds) {
    if (SnapshotKindName(k) == name) return k;
  }
  return std::nullopt;
}

QString LoadOutcomeName(LoadOutcome outcome) {
  switch (outcome) {
    case LoadOutcome::kWritten: return QStringLiteral("written");
    case LoadOutcome::kNotWritten: return QStringLiteral("not written");
    case LoadOutcome::kUncertain: return QStringLiteral("uncertain");
  }
  return QStringLiteral("uncertain");
}

std::optional<LoadOutcome> LoadOutcomeFromName(const QString& name) {
  for (LoadOutcome o : {LoadOutcome::kWritten, LoadOutcome::kNotWritten, LoadOutcome::kUncertain}) {
    if (LoadOutcomeName(o) == name) return o;
  }
  return std::nullopt;
}

}  // namespace kelvara
