#pragma once
// A visit of a drive recorded from the command line, as a window visit is recorded: given
// --drive NAME, the commands that talk to the drive (params save, params load) record the
// parameters as found, a load's per-register results and what the drive held after it, and
// the visit's end, under the default engineer and the source "command line". Without --drive
// nothing is recorded.
//
// The history never decides the command's outcome: when it cannot be used, one line says so
// on standard error and the command goes on with its exit status unchanged.
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "cli/history_command.h"
#include "params/drive_transfer.h"
#include "params/parameter_set.h"

namespace kelvara {

class HistoryRecorder;

class CommandVisit {
 public:
  // `warn` gets the one line about a history that cannot be used (at most once). `note` is
  // what the visit is recorded with ("params save drive.json").
  CommandVisit(const DriveHistoryOptions& options, QString note,
               std::function<void(const QString&)> warn);
  // Waits until every event is written (or the wait's end), then ends the recording.
  ~CommandVisit();
  CommandVisit(const CommandVisit&) = delete;
  CommandVisit& operator=(const CommandVisit&) = delete;

  // True when the visit is being recorded (--drive given, the history's URL usable).
  bool recording() const { return recorder_ != nullptr; }

  // The parameters read from the drive: "as found" for the first of the visit. Begins the
  // visit, so that a drive that never answered leaves no empty visit behind.
  void ParametersRead(const ParameterSet& set);
  // A load: the file's name, each register's result, and the parameters read back after it.
  void ParametersLoaded(const QString& source, const WriteOutcome& outcome,
                        const std::optional<ParameterSet>& after);
  // The drive told to store its parameters (SaveToDrive): "as left".
  void ParametersSaved(const ParameterSet& set);
  // The visit ends with what the drive holds, when that is known.
  void End(const std::optional<ParameterSet>& asLeft);

  // Waits at most `timeoutMs` until what was recorded so far is written, so that the history
  // knows it before the drive is changed. False when the wait ran out.
  bool Settle(int timeoutMs);

 private:
  std::unique_ptr<HistoryRecorder> recorder_;
  QString drive_;
  QString note_;
  QString visit_;  // empty until it begins
  bool ended_ = false;
};

}  // namespace kelvara
