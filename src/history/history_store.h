#pragma once
// The service history store, through Qt SQL: an SQLite file (QSQLITE) by default, or a
// PostgreSQL database (QPSQL) that a team shares; one schema and the same migrations on both.
//
// Append-only: the API adds records and reads them; it has no update and no delete. A visit's
// end is a row of its own (visit_ends), added once; a drive's later notes are rows of their
// own (drive_notes). Every value goes into SQL as a bound value.
//
// One store object is one connection, used from the thread that opened it. SQLite runs with
// WAL, foreign keys on and a busy timeout, so that the window and the command line can write
// at once.
#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "history/history_types.h"
#include "history/history_url.h"
#include "params/error_records.h"

class QSqlDatabase;

namespace kelvara {

class SqlRunner;

// The schema version this Kelvara writes (PRAGMA user_version, or the version table).
inline constexpr int kHistorySchemaVersion = 3;
// PRAGMA application_id of a Kelvara history file: "KLVH".
inline constexpr int kHistoryApplicationId = 0x4B4C5648;

struct HistoryOpenOptions {
  // For the migration tests: stop at this schema version instead of the latest.
  int migrateTo = kHistorySchemaVersion;
  // Milliseconds to wait for another writer before giving up.
  int busyTimeoutMs = 10000;
  // Create the default file's folder when it is missing (never for a path the user gave).
  bool createFolder = false;
};

class HistoryStore {
 public:
  struct OpenResult {
    std::unique_ptr<HistoryStore> store;
    QString error;  // one sentence: which store and why it is not used
    // Where the file was copied before it was migrated; empty when it was not.
    QString backup;
  };
  static OpenResult Open(const HistoryUrl& url, const HistoryOpenOptions& options = {});

  ~HistoryStore();
  HistoryStore(const HistoryStore&) = delete;
  HistoryStore& operator=(const HistoryStore&) = delete;

  const HistoryUrl& url() const { return url_; }
  int SchemaVersion() const { return version_; }

  // ---- Recording ----------------------------------------------------------------------
  // Every time is the moment of the record; an invalid time means now.

  // A new drive; refused when one of that name exists. `uid` empty: a fresh one.
  StoreResult<HistoryId> AddDrive(const DriveDetails& details, const QString& uid = {},
                                  const QDateTime& at = {});
  // The drive of that name, added with `details` when there is none.
  StoreResult<HistoryId> EnsureDrive(const DriveDetails& details);
  StoreResult<HistoryId> AddDriveNote(HistoryId drive, const QString& text, const QDateTime& at = {},
                                      const QString& uid = {});
  // Records whose writing may be grouped: all of them go in one transaction, or none.
  bool BeginBatch();
  bool CommitBatch();
  void AbandonBatch();

  // `source`: "window" or "command line".
  StoreResult<HistoryId> BeginVisit(HistoryId drive, const QString& engineer, const QString& note,
                                    const QString& source, const QDateTime& at = {},
                                    const QString& uid = {});
  // Ends the visit, with the parameters as left when given (one transaction). Refused when
  // it has ended already.
  StoreResult<Done> EndVisit(HistoryId visit, const QString& note,
                             const std::optional<std::vector<SnapshotValue>>& asLeft = {},
                             const QDateTime& at = {});

  StoreResult<HistoryId> RecordSnapshot(HistoryId visit, SnapshotKind kind,
                                        const std::vector<SnapshotValue>& values,
                                        const QString& note = {}, const QDateTime& at = {},
                                        const QString& uid = {});
  // A read of the drive's parameters: "as found" when it is the visit's first snapshot,
  // "read" otherwise.
  StoreResult<HistoryId> RecordRead(HistoryId visit, const std::vector<SnapshotValue>& values,
                                    const QDateTime& at = {});
  StoreResult<HistoryId> RecordLoad(HistoryId visit, const LoadRecord& load,
                                    const QDateTime& at = {}, const QString& uid = {});
  // record.taken is the time (invalid: now).
  StoreResult<HistoryId> RecordCapture(HistoryId visit, const CaptureRecord& record,
                                       const std::vector<FigureLine>& figures,
                                       const QString& uid = {});
  StoreResult<HistoryId> RecordTuningTry(HistoryId visit, const TuningTry& attempt,
                                         const QDateTime& at = {}, const QString& uid = {});
  StoreResult<HistoryId> RecordErrorRead(HistoryId visit, const std::vector<ErrorRecord>& records,
                                         const QDateTime& at = {}, const QString& uid = {});
  StoreResult<HistoryId> RecordReport(HistoryId visit, const QString& path,
                                      const QDateTime& at = {}, const QString& uid = {});

  // ---- Reading ------------------------------------------------------------------------
  StoreResult<std::vector<DriveRow>> Drives();
  StoreResult<std::optional<DriveRow>> DriveByName(const QString& name);
  StoreResult<std::optional<DriveRow>> DriveById(HistoryId id);
  StoreResult<std::vector<VisitRow>> Visits(HistoryId drive);
  StoreResult<std::optional<VisitRow>> Visit(HistoryId visit);
  StoreResult<std::optional<HistoryId>> VisitByUid(const QString& uid);
  StoreResult<std::vector<SnapshotSummary>> Snapshots(HistoryId drive);
  StoreResult<std::optional<SnapshotRow>> Snapshot(HistoryId id);
  // The visits of a drive, oldest first, each with its records in time order.
  StoreResult<std::vector<TimelineVisit>> Timeline(HistoryId drive);
  StoreResult<std::optional<StoredCapture>> Capture(HistoryId id);
  StoreResult<std::vector<HistoryId>> CaptureIds(HistoryId visit);
  StoreResult<std::optional<LoadRecord>> Load(HistoryId id);
  StoreResult<std::vector<ErrorRecord>> ErrorRead(HistoryId id);
  StoreResult<std::optional<TuningTry>> TuningTryById(HistoryId id);
  StoreResult<std::optional<QString>> ReportPath(HistoryId id);
  // Drives whose name, site, notes, visit notes or error names hold a word starting with
  // each word of `query`; every drive for an empty query. By name.
  StoreResult<std::vector<SearchHit>> Search(const QString& query);
  // A step figure over time for a drive: one point per capture of `window` that has it.
  StoreResult<std::vector<FigurePoint>> FigureSeries(HistoryId drive, const QString& window,
                                                     const QString& figure);
  // The (window, figure) pairs a drive's captures have, for choosing a series.
  StoreResult<std::vector<std::pair<QString, QString>>> FigureNames(HistoryId drive);

  // For the export and the tests: the uid of a record in `table` ("visits", "captures", ...).
  StoreResult<bool> HasUid(const QString& table, const QString& uid);

  // The raw connection's runner, for import and export (same thread).
  SqlRunner& sql() { return *sql_; }

 private:
  HistoryStore(const HistoryUrl& url, const QString& connection);
  static OpenResult OpenSqlite(const HistoryUrl& url, const HistoryOpenOptions& options);
  static OpenResult OpenPostgres(const HistoryUrl& url, const HistoryOpenOptions& options);
  StoreResult<HistoryId> InsertSnapshot(HistoryId visit, SnapshotKind kind,
                                        const std::vector<SnapshotValue>& values,
                                        const QString& note, qint64 atMs, const QString& uid);
  StoreResult<Done> AddTerms(HistoryId drive, const QString& kind, const QString& text);

  HistoryUrl url_;
  QString connection_;
  std::unique_ptr<SqlRunner> sql_;
  int version_ = 0;
};

// A fresh record id: 32 hexadecimal digits.
QString NewHistoryUid();

}  // namespace kelvara
