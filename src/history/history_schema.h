#pragma once
// The history's schema as numbered, forward-only migrations, the same on SQLite and
// PostgreSQL. Migration N takes a store from version N-1 to N; the caller runs each in a
// transaction of its own and records the new version in the same transaction.
//
//   1  drives, visits and their ends, snapshots, loads, captures, tuning tries, error reads,
//      reports
//   2  step figures of each capture as rows (capture_figures), for figures over time
//   3  drive notes added later (drive_notes) and the word index of the search (search_terms)
#include <QString>

namespace kelvara {

class SqlRunner;

// Applies migration `version` (1..kHistorySchemaVersion). False with sql.error() set.
bool ApplyMigration(SqlRunner& sql, int version);

// The marker row every Kelvara history holds (table kelvara_store).
inline constexpr char kStoreFormat[] = "kelvara-history";

}  // namespace kelvara
