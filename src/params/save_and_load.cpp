/*
 * Gathers the steps a parameter file takes with the drive: SaveReadSet stamps a read set and
 * writes it, ReadFileToLoad refuses files holding current-loop parameters, PlanLoad reads the
 * drive's present values of the file's parameters and derives the comparison rows and register
 * writes, and BackUpBeforeLoad keeps those drive values beside the loaded file.
 */
#include "params/save_and_load.h"

#include <QDateTime>
#include <QFileInfo>

#include "common/tool_version.h"
#include "link/drive_link.h"
#include "params/drive_transfer.h"

namespace kelvara {

// The set arrives by value, so stamping it leaves the caller's copy untouched.
std::optional<QString> SaveReadSet(ParameterSet set, const QString& port, const QString& path) {
  set.tool = ToolVersionText();
  set.port = port;
  set.saved = StampNow();
  return WriteParameterFile(path, set);
}

ParameterFileResult ReadFileToLoad(const QString& path) {
  ParameterFileResult file = LoadParameterFile(path);
  if (!file.set) return file;
  for (const ParameterEntry& e : file.set->entries()) {
    // The first current-loop entry refuses the whole file; the result then holds only the error.
    if (Info(e.id).group == ParameterGroup::kCurrentLoop) {
      ParameterFileResult refused;
      refused.error = QStringLiteral("%1: %2").arg(QLatin1String(Info(e.id).key), CurrentLoopRefusal());
      return refused;
    }
  }
  return file;
}

QCoro::Task<LoadPlanResult> PlanLoad(DriveLink& link, ParameterSet file) {
  std::vector<ParameterId> ids;
  for (const ParameterEntry& e : file.entries()) ids.push_back(e.id);
  // Only what the drive reads back; the test move comes from no earlier send.
  const DriveRead read = co_await ReadDriveParameters(link, ids, MoveGlobals{});
  if (!read.set) co_return LoadPlanResult{std::nullopt, read.failedRegister};
  LoadPlan plan;
  plan.drive = *read.set;
  plan.rows = CompareSets(plan.drive, file);
  plan.writes = RegistersToWrite(plan.drive, file);
  // The file moves into the plan only after CompareSets and RegistersToWrite have used it.
  plan.file = std::move(file);
  co_return LoadPlanResult{std::move(plan), -1};
}

BackupResult BackUpBeforeLoad(const LoadPlan& plan, const QString& loadedPath,
                              const MoveGlobals& lastSent, const QString& port) {
  const QFileInfo loaded(loadedPath);
  return WriteBackup(loaded.absolutePath(),
                     BackupSet(plan.drive, plan.file, lastSent, loaded.fileName(), port),
                     QDateTime::currentDateTime());
}

}  // namespace kelvara
