#pragma once
// What a drive held before a load, kept as a parameter file: a load changes the drive's
// working values and the drive itself keeps nothing of what it had, so the tool keeps it.
// Loading the backup puts the values back.
#include <QDateTime>
#include <QString>
#include <optional>

#include "common/move_globals.h"
#include "params/parameter_set.h"

namespace kelvara {

// "kelvara-backup-20261213-101502-COM1.json": the date and time of the load and the port,
// with nothing in it that a file system or a shell finds awkward.
QString BackupFileName(const QDateTime& when, const QString& port);

// The drive's values as a backup: `driveValues` as read before the load, plus the test move
// this tool last sent, when it sent one and the loaded file holds a test move (the drive does
// not read its test-move registers back, so a backup holds them only when the tool knows them).
ParameterSet BackupSet(ParameterSet driveValues, const ParameterSet& loaded, const MoveGlobals& lastSent,
                       const QString& loadedName, const QString& port);

struct BackupResult {
  QString path;                  // the file written
  std::optional<QString> error;  // why there is none
};
// Writes `set` into `folder` under BackupFileName, never over an existing file (a second load
// within the same second gets "-2", "-3", ...).
BackupResult WriteBackup(const QString& folder, const ParameterSet& set, const QDateTime& when);

}  // namespace kelvara
