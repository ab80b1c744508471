#pragma once
// What the windows tell the service history about the visit under way: the drive's parameters
// as read, loaded and stored, every capture, the error history as read and each report. The
// main window's visit session (windows/visit/visit_session.h) keeps them; without a history in use
// (AppContext::visits null) the windows tell nothing and work as before.
//
// Every call returns at once: the recording runs on a thread of its own.
#include <QString>

#include <optional>
#include <vector>

#include "history/history_types.h"
#include "params/drive_transfer.h"
#include "params/error_records.h"
#include "params/parameter_set.h"
#include "params/report_visit_section.h"
#include "trace/capture_csv.h"
#include "trace/figure_text.h"

namespace kelvara {

class VisitLog {
 public:
  virtual ~VisitLog() = default;

  // Parameters read from the drive (a parameter file's save, a load's comparison, a report).
  virtual void ParametersRead(const ParameterSet& set) = 0;
  // The position tuning window has read the position loop into the tool's parameter shadows;
  // from now on the shadows follow every write to the drive.
  virtual void ShadowsRead() = 0;
  // A parameter set loaded onto the drive: `before` is the drive's values the load was
  // planned against; the outcome's read-back gives the values after it.
  virtual void ParametersLoaded(const QString& source, const WriteOutcome& outcome,
                                const ParameterSet& before) = 0;
  // The gains after the tuning assistant (or the engineer) changed them.
  virtual void ParametersTuned(const ParameterSet& set) = 0;
  // One try of the tuning assistant in a window: its gains and figures, measured and predicted.
  virtual void TuningTried(const TuningTry& attempt) = 0;
  // The drive confirmed SaveToDrive: it keeps the parameters as the tool knows them.
  virtual void ParametersStored() = 0;
  // A new capture on a chart window, with its step figures.
  virtual void CaptureTaken(const CaptureRecord& record, const std::vector<FigureLine>& figures) = 0;
  virtual void ErrorHistoryRead(const std::vector<ErrorRecord>& records) = 0;
  virtual void ReportWritten(const QString& path) = 0;

  // The visit as a service report tells it, `current` being the parameters the report has
  // just read (empty when the drive did not answer); empty when no visit is recorded.
  virtual std::optional<ReportVisit> ReportSection(const std::optional<ParameterSet>& current) const = 0;
};

}  // namespace kelvara
