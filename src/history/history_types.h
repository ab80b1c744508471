#pragma once
// What the service history holds: drives, their visits, and within a visit the parameter
// snapshots, loads, captures, tuning tries, error history reads and reports. Every record is
// appended once and never changed; each carries a unique id (uid) made where it was recorded,
// so that a history exported on one PC and imported on another holds each record once.
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "trace/capture_csv.h"
#include "trace/figure_text.h"

namespace kelvara {

using HistoryId = qint64;  // long long: what QVariant holds

// A result of the store: the value, or why there is none (a sentence for the user).
template <class T>
struct StoreResult {
  std::optional<T> value;
  QString error;
  bool ok() const { return value.has_value(); }
  static StoreResult Fail(QString why) {
    StoreResult r;
    r.error = std::move(why);
    return r;
  }
  static StoreResult Ok(T v) {
    StoreResult r;
    r.value = std::move(v);
    return r;
  }
};
struct Done {};

// The moment in a visit a set of parameters was taken.
enum class SnapshotKind {
  kAsFound,    // the first read of the visit
  kRead,       // a later read that is none of the below
  kAfterLoad,  // read back after a parameter set was loaded
  kAfterTune,  // after the tuning assistant or the engineer changed the gains
  kAsLeft,     // at SaveToDrive, or when the visit ends
};
inline constexpr std::array<SnapshotKind, 5> kSnapshotKinds{
    SnapshotKind::kAsFound, SnapshotKind::kRead, SnapshotKind::kAfterLoad,
    SnapshotKind::kAfterTune, SnapshotKind::kAsLeft};
// "as found", "read", "after load", "after tune", "as left": the stored and shown names.
QString SnapshotKindName(SnapshotKind kind);
std::optional<SnapshotKind> SnapshotKindFromName(const QString& name);

struct DriveDetails {
  QString name;  // the asset name the engineer gives (the drive reports no serial number)
  QString site;
  QString model = QStringLiteral("KTR425");
  QString notes;
};

struct DriveRow {
  HistoryId id = 0;
  QString uid;
  DriveDetails details;
  QDateTime created;
  QStringList addedNotes;  // notes added later, oldest first ("2026-12-13: text")
  int visits = 0;
  QDateTime lastVisit;  // invalid: none
};

struct VisitRow {
  HistoryId id = 0;
  QString uid;
  HistoryId driveId = 0;
  QString engineer;
  QDateTime started;
  std::optional<QDateTime> ended;
  QString note;     // given when the visit began
  QString endNote;  // given when it ended
  QString source;   // "window" or "command line"
};

// One parameter as a snapshot holds it.
struct SnapshotValue {
  QString key;  // "PositionKp"
  int reg = 0;  // its register; reg2 the second word's, -1 for none
  int reg2 = -1;
  QString unit;                 // "" for a plain number
  std::array<int, 2> raw{0, 0};  // the register values
  std::optional<double> value;   // the engineering value; empty when it cannot be derived
  // True for entries that are not the drive's own lasting state (the test move, which the
  // drive does not read back): a diff can hide them.
  bool isVolatile = false;
};

struct SnapshotRow {
  HistoryId id = 0;
  QString uid;
  HistoryId visitId = 0;
  HistoryId driveId = 0;
  QString driveName;
  SnapshotKind kind = SnapshotKind::kRead;
  QDateTime taken;
  QString note;
  std::vector<SnapshotValue> values;
};

enum class LoadOutcome { kWritten, kNotWritten, kUncertain };
QString LoadOutcomeName(LoadOutcome outcome);  // "written", "not written", "uncertain"
std::optional<LoadOutcome> LoadOutcomeFromName(const QString& name);

struct LoadRegisterResult {
  QString key;
  int reg = 0;
  int value = 0;
  LoadOutcome outcome = LoadOutcome::kNotWritten;
};

struct LoadRecord {
  QString source;  // the file loaded, as named to the user
  std::vector<LoadRegisterResult> results;
};

// A capture as stored: the chart window's record (channels, sample period, parameters in
// force) with its step figures as numbers.
struct StoredCapture {
  HistoryId id = 0;
  QString uid;
  HistoryId visitId = 0;
  HistoryId driveId = 0;
  CaptureRecord record;  // record.taken is when it was captured
  std::vector<FigureLine> figures;
};

struct TuningTry {
  int number = 0;                          // 1, 2, ... within the assistant's run
  QList<QPair<QString, double>> gains;     // "PositionKp" -> 600
  std::vector<FigureLine> figures;         // measured
  std::vector<FigureLine> predicted;       // what the assistant expected
  bool best = false;
  QString note;
};

// One line of a drive's timeline.
struct TimelineEvent {
  enum class Type { kSnapshot, kLoad, kCapture, kTuningTry, kErrorRead, kReport };
  Type type = Type::kSnapshot;
  HistoryId id = 0;  // the record's id in its own table
  QDateTime at;
  QString summary;   // "as found: 13 parameters", "Position Tuning capture, 600 samples"
  std::optional<SnapshotKind> kind;  // snapshots only
};

struct TimelineVisit {
  VisitRow visit;
  std::vector<TimelineEvent> events;  // in time order
};

struct SnapshotSummary {
  HistoryId id = 0;
  HistoryId visitId = 0;
  SnapshotKind kind = SnapshotKind::kRead;
  QDateTime taken;
  int values = 0;
};

struct SearchHit {
  HistoryId driveId = 0;
  QString driveName;
  QStringList where;  // "name", "notes", "visit note", "error"
};

struct FigurePoint {
  HistoryId captureId = 0;
  HistoryId visitId = 0;
  QDateTime at;
  double value = 0;
  bool atLeast = false;
};

}  // namespace kelvara
