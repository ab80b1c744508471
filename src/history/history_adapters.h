#pragma once
// What the windows and commands hand the history, in its terms: a parameter set as snapshot
// values, a load's outcome per register, and a stored capture back as a chart's ghost.
#include <QString>
#include <vector>

#include "history/history_types.h"
#include "params/drive_transfer.h"
#include "params/parameter_set.h"
#include "trace/trace_state.h"

namespace kelvara {

// Every parameter of the set in table order, with its registers, unit and engineering value;
// the test move (which the drive does not read back) marked volatile.
std::vector<SnapshotValue> SnapshotValuesOf(const ParameterSet& set);

// A load's outcome: written; failed (sent, but no good answer: the drive may or may not hold
// it) as uncertain; not sent as not written.
LoadRecord LoadRecordOf(const QString& source, const WriteOutcome& outcome);

// A stored capture of the position tuning or monitor window as a trace for its chart's ghost:
// `base` with the stored channels (by name) in place, TraceLen and TraceTime from the capture.
// Channels the capture does not hold are left empty.
TraceState GhostTraceOf(const StoredCapture& capture, const TraceState& base);

// A stored current step (channel "i", amperes) as the current chart's ghost.
std::vector<float> GhostStepOf(const StoredCapture& capture);

}  // namespace kelvara
