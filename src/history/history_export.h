#pragma once
// A drive's whole history as one JSON file, to carry to another PC and import there.
//
// The file: {"format": "kelvara-history-export", "version": 1, "tool", "exported", "drive":
// {uid, name, site, model, notes, created, addedNotes}, "visits": [{uid, engineer, started,
// ended, note, endNote, source, snapshots, loads, captures, tuningTries, errorReads,
// reports}]}. Times are ISO 8601 with the UTC offset; samples are numbers that read back as
// the same 32-bit floats.
//
// Import rules:
//  - The drive is matched by its name (or the name given with `as`). When this store has a
//    drive of that name, the file's visits join it and its details (site, model, notes) stay
//    as they are here; otherwise the drive is added with the file's details.
//  - Every record is added once, known by its uid: importing the same file again adds
//    nothing, and a later export of the same drive adds only what is new.
//  - A visit that this store holds under another drive already is left out (and counted).
//  - The whole import is one transaction: on any error nothing of the file is added.
#include <QByteArray>
#include <QString>
#include <optional>

#include "history/history_store.h"

namespace kelvara {

inline constexpr char kHistoryExportFormat[] = "kelvara-history-export";
inline constexpr int kHistoryExportVersion = 1;
// Larger files are refused before they are read.
inline constexpr qint64 kMaxHistoryExportBytes = 512LL * 1024 * 1024;

StoreResult<QByteArray> ExportDriveJson(HistoryStore& store, const QString& driveName);
// Writes through the safe writer: the file is whole or as it was.
StoreResult<Done> ExportDrive(HistoryStore& store, const QString& driveName, const QString& path);

struct ImportSummary {
  QString drive;          // the name it went under
  bool driveAdded = false;
  int visitsAdded = 0;
  int visitsKnown = 0;    // in the store already (their new records are added)
  int visitsElsewhere = 0;  // in the store under another drive: left out
  int recordsAdded = 0;   // snapshots, loads, captures, tries, error reads, reports, notes, ends
  int recordsKnown = 0;
  QStringList notes;      // e.g. the file's site differs from this store's
  QString Text() const;   // one or two sentences for the user
};

StoreResult<ImportSummary> ImportHistoryJson(HistoryStore& store, const QByteArray& json,
                                             const std::optional<QString>& as = {});
StoreResult<ImportSummary> ImportHistoryFile(HistoryStore& store, const QString& path,
                                             const std::optional<QString>& as = {});

}  // namespace kelvara
