#pragma once
// The windows' recorder: every event of a visit is written on a thread of its own, so that a
// slow disk, a busy store or a far PostgreSQL server never holds up the drive's exchanges. Calls
// return at once; the events are written in the order given, each with the time of the call.
//
// The store opens at the first event. When it cannot be opened or a write fails, the handler
// hears it once (to tell the user once); the tool works on, and the recorder keeps trying the
// events that follow (the next ones may well succeed once a busy writer is done).
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "history/history_types.h"
#include "history/history_url.h"
#include "params/drive_transfer.h"
#include "params/error_records.h"
#include "params/parameter_set.h"
#include "trace/capture_csv.h"
#include "trace/figure_text.h"

class QThread;

namespace kelvara {

class HistoryWorker;

class HistoryRecorder : public QObject {
 public:
  explicit HistoryRecorder(const HistoryUrl& url, QObject* parent = nullptr);
  // Writes what is queued, then ends its thread.
  ~HistoryRecorder() override;

  // Called on this object's thread, once, with one sentence, when the history cannot be used.
  void SetProblemHandler(std::function<void(const QString&)> handler);

  // Begins a visit of the drive named in `drive` (added with those details when the history
  // does not know it). Returns the visit's handle at once; the other calls take it.
  //
  // Each event is recorded at `at`, or at the moment of the call when `at` is not given: a
  // window that names the drive only after the work began hands over what happened meanwhile
  // with the times it happened.
  QString BeginVisit(const DriveDetails& drive, const QString& engineer, const QString& note,
                     const QString& source = QStringLiteral("window"), const QDateTime& at = {});
  void ParametersRead(const QString& visit, const ParameterSet& set, const QDateTime& at = {});
  void ParametersLoaded(const QString& visit, const QString& source, const WriteOutcome& outcome,
                        const std::optional<ParameterSet>& after, const QDateTime& at = {});
  void ParametersTuned(const QString& visit, const ParameterSet& set, const QDateTime& at = {});
  void ParametersSaved(const QString& visit, const ParameterSet& set, const QDateTime& at = {});
  // record.taken is the capture's time.
  void CaptureTaken(const QString& visit, const CaptureRecord& record,
                    const std::vector<FigureLine>& figures);
  void TuningTried(const QString& visit, const TuningTry& attempt, const QDateTime& at = {});
  void ErrorHistoryRead(const QString& visit, const std::vector<ErrorRecord>& records,
                        const QDateTime& at = {});
  void ReportWritten(const QString& visit, const QString& path, const QDateTime& at = {});
  void EndVisit(const QString& visit, const QString& note, const std::optional<ParameterSet>& asLeft,
                const QDateTime& at = {});

  // The drives the history knows, by name, handed to `done` on this object's thread (for the
  // drive prompt's completion). Not called when the history cannot be read.
  void RequestDriveNames(std::function<void(const QStringList&)> done);

  // Waits until everything queued so far is written (at exit, and in tests); false when it
  // takes longer than `timeoutMs`.
  bool Flush(int timeoutMs = 30000);
  // False once the store could not be opened.
  bool available() const { return available_.load(); }

 private:
  void Post(std::function<void(HistoryWorker&)> task);
  void Problem(const QString& text);

  QThread* thread_ = nullptr;
  HistoryWorker* worker_ = nullptr;
  std::function<void(const QString&)> problemHandler_;
  bool problemShown_ = false;
  std::atomic<bool> available_{true};
};

}  // namespace kelvara
