#pragma once
// What a parameter file does with the drive, written once for every caller (the Option menu's
// commands, the current tuning window's Ctrl+S and "kelvara params"): keep what was read from
// the drive in a file, take a file that is to be loaded, plan the load (the drive's present
// values beside the file's, and the registers that differ), and keep the drive's values before
// the load writes anything. The reads and writes themselves are ReadDriveParameters and
// WriteDriveRegisters (params/drive_transfer.h). The callers keep their own messages, busy
// state and tool-window rule.
#include <QString>

#include <optional>
#include <vector>

#include <QCoro/QCoroTask>

#include "common/move_globals.h"
#include "params/load_backup.h"
#include "params/parameter_compare.h"
#include "params/parameter_file.h"
#include "params/parameter_set.h"

namespace kelvara {

class DriveLink;

// A set read from the drive (ReadDriveParameters, params/drive_transfer.h) kept in a file:
// stamped with this tool, the drive's `port` and the time, then written to `path`. nullopt on
// success, else why the file could not be written.
std::optional<QString> SaveReadSet(ParameterSet set, const QString& port, const QString& path);

// A parameter file as a load takes it: valid, and without the current loop's gains, which are
// loaded only in the current tuning window. The error names the key and says why.
ParameterFileResult ReadFileToLoad(const QString& path);

struct LoadPlan {
  ParameterSet file;
  ParameterSet drive;                 // the drive's present values of the file's parameters
  std::vector<ComparisonRow> rows;    // the drive beside the file
  std::vector<RegisterWrite> writes;  // what the load writes
};
struct LoadPlanResult {
  std::optional<LoadPlan> plan;  // empty when the link failed
  int failedRegister = -1;       // the register whose read went unanswered
};
// Reads the drive's present values of the parameters `file` holds. The test move is not read
// back: its rows show no drive value and are always written.
QCoro::Task<LoadPlanResult> PlanLoad(DriveLink& link, ParameterSet file);

// Writes the drive's present values (with the test move `lastSent`, where the file loads one
// and a move was sent) to a backup beside `loadedPath`, named after now and `port`. Nothing is
// to be written to the drive unless this succeeds.
BackupResult BackUpBeforeLoad(const LoadPlan& plan, const QString& loadedPath,
                              const MoveGlobals& lastSent, const QString& port);

}  // namespace kelvara
