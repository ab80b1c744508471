#pragma once
// The events of a service visit in the terms of the windows and commands that see them, each
// recorded as the history keeps it. Used by the window's background recorder and by the
// command line alike, so that both record a visit the same way.
#include <QDateTime>
#include <QString>
#include <optional>
#include <vector>

#include "history/history_store.h"
#include "params/drive_transfer.h"
#include "params/error_records.h"
#include "params/parameter_set.h"
#include "trace/capture_csv.h"
#include "trace/figure_text.h"

namespace kelvara {

// The engineer a visit is recorded under: the setting history/engineer, else the login name.
QString DefaultEngineerName();
// The drive last named for a port ("COM3"), remembered in the settings; empty when none.
QString LastDriveForPort(const QString& port);
void RememberDriveForPort(const QString& port, const QString& drive);
// The name under which a visit is kept when the engineer skips naming the drive.
inline constexpr char kUnnamedDrive[] = "unnamed";

namespace visit_events {

// Parameters read from the drive: "as found" when it is the visit's first snapshot.
StoreResult<HistoryId> ParametersRead(HistoryStore& store, HistoryId visit, const ParameterSet& set,
                                      const QDateTime& at = {});
// A parameter set loaded onto the drive: the per-register outcome, and the parameters read
// back afterwards ("after load") when there are any.
StoreResult<HistoryId> ParametersLoaded(HistoryStore& store, HistoryId visit, const QString& source,
                                        const WriteOutcome& outcome,
                                        const std::optional<ParameterSet>& after,
                                        const QDateTime& at = {});
// After the tuning assistant or the engineer changed the gains.
StoreResult<HistoryId> ParametersTuned(HistoryStore& store, HistoryId visit, const ParameterSet& set,
                                       const QDateTime& at = {});
// At SaveToDrive: "as left".
StoreResult<HistoryId> ParametersSaved(HistoryStore& store, HistoryId visit, const ParameterSet& set,
                                       const QDateTime& at = {});
// The visit ends; `asLeft` is the drive's parameters as the tool last knew them, when it
// knows them and no "as left" snapshot was taken since they last changed.
StoreResult<Done> EndVisit(HistoryStore& store, HistoryId visit, const QString& note,
                           const std::optional<ParameterSet>& asLeft, const QDateTime& at = {});

}  // namespace visit_events

}  // namespace kelvara
