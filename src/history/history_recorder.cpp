/*
 * Records visit events without blocking the caller by posting each event as a task to one
 * dedicated thread, where a HistoryWorker owns the store. The worker opens the store on the first
 * task and keeps a map from the visit handles that BeginVisit creates on the caller's thread to
 * the store's visit ids. Tasks run in the order posted, because they pass through one thread's
 * event queue. So a visit's mapping exists before its later events run, and both the destructor
 * and Flush can wait behind everything queued. Failures travel back through the worker's report
 * callback to the recorder's thread, where only the first reaches the handler.
 */
#include "history/history_recorder.h"

#include <QDateTime>
#include <QMetaObject>
#include <QSemaphore>
#include <QThread>

#include <map>

#include "history/history_store.h"
#include "history/visit_events.h"

namespace kelvara {

// Lives on the recorder's thread and owns the store's connection there.
class HistoryWorker : public QObject {
 public:
  explicit HistoryWorker(const HistoryUrl& url) : url_(url) {}

  // The store, opened at first use; null when it cannot be.
  HistoryStore* Store() {
    // failed_ makes a failed open final: later tasks get null without trying to open again.
    if (!store_ && !failed_) {
      // The default file's folder is made on first use; a folder the user named is not.
      HistoryOpenOptions options;
      // Only a SQLite history at the default path has its folder created.
      options.createFolder = url_.IsSqlite() && url_.path == DefaultHistoryPath();
      HistoryStore::OpenResult opened = HistoryStore::Open(url_, options);
      if (opened.store) {
        store_ = std::move(opened.store);
      } else {
        failed_ = true;
        // true marks the history unavailable, which clears the recorder's available flag.
        report(opened.error, true);
      }
    }
    return store_.get();
  }
  // Empty for a handle whose BeginVisit task failed or has not run yet.
  std::optional<HistoryId> VisitId(const QString& uid) {
    const auto it = visits_.find(uid);
    if (it == visits_.end()) return std::nullopt;
    return it->second;
  }
  void Remember(const QString& uid, HistoryId id) { visits_[uid] = id; }
  void Close() { store_.reset(); }

  // Hands a problem to the recorder's thread.
  std::function<void(const QString&, bool unavailable)> report;

 private:
  HistoryUrl url_;
  std::unique_ptr<HistoryStore> store_;
  bool failed_ = false;
  // Visit handles mapped to store ids; it is touched only on the worker's thread.
  std::map<QString, HistoryId> visits_;
};

HistoryRecorder::HistoryRecorder(const HistoryUrl& url, QObject* parent) : QObject(parent) {
  // The thread has no parent; the destructor deletes it after waiting for it.
  thread_ = new QThread;
  thread_->setObjectName(QStringLiteral("kelvara-history"));
  worker_ = new HistoryWorker(url);
  // This object outlives the thread (its destructor waits for it), so the worker may post to it.
  worker_->report = [this](const QString& text, bool unavailable) {
    if (unavailable) available_ = false;
    QMetaObject::invokeMethod(this, [this, text] { Problem(text); }, Qt::QueuedConnection);
  };
  // Moved before the thread starts, so every posted task runs on the new thread.
  worker_->moveToThread(thread_);
  thread_->start();
}

HistoryRecorder::~HistoryRecorder() {
  // Queued after every event so far: they are all written before the thread ends.
  HistoryWorker* worker = worker_;
  QThread* thread = thread_;
  // The worker is deleted on its own thread, after closing the store, and only then is the event
  // loop told to quit.
  QMetaObject::invokeMethod(worker, [worker, thread] {
    worker->Close();
    delete worker;
    thread->quit();
  }, Qt::QueuedConnection);
  // Blocks until every queued write and the close have run, however long the store takes.
  thread_->wait();
  delete thread_;
}

void HistoryRecorder::SetProblemHandler(std::function<void(const QString&)> handler) {
  problemHandler_ = std::move(handler);
}

// Only the first problem reaches the handler and later ones are dropped. A problem that arrives
// before any handler is set still counts as shown.
void HistoryRecorder::Problem(const QString& text) {
  if (problemShown_) return;
  problemShown_ = true;
  if (problemHandler_) problemHandler_(text);
}

void HistoryRecorder::Post(std::function<void(HistoryWorker&)> task) {
  HistoryWorker* worker = worker_;
  // Queued to the worker's thread; tasks run there one at a time in posting order.
  QMetaObject::invokeMethod(worker, [worker, task = std::move(task)] { task(*worker); },
                            Qt::QueuedConnection);
}

namespace {

QDateTime EventTime(const QDateTime& given) {
  // A default (invalid) time becomes now, taken on the caller's thread, so the event keeps the
  // call's time rather than the write's.
  return given.isValid() ? given : QDateTime::currentDateTime();
}

// Runs `record` against the visit's store; a failure goes to the problem handler.
template <class F>
void WithVisit(HistoryWorker& w, const QString& visit, F&& record) {
  HistoryStore* store = w.Store();
  // A store that could not be opened was reported when the open failed, so this returns quietly.
  if (!store) return;
  const auto id = w.VisitId(visit);
  if (!id) return;  // its beginning failed, and was reported then
  const auto result = record(*store, *id);
  // Reported with unavailable false, so available() stays true and later events are still tried.
  if (!result.ok()) {
    w.report(QStringLiteral("The service history %1 could not record an event: %2. Kelvara works on; "
                            "events may be missing from the history.")
                 .arg(store->url().Display(), result.error),
             false);
  }
}

}  // namespace

QString HistoryRecorder::BeginVisit(const DriveDetails& drive, const QString& engineer,
                                    const QString& note, const QString& source,
                                    const QDateTime& when) {
  // The handle is made here, so it can be returned before the visit exists in the store.
  const QString uid = NewHistoryUid();
  const QDateTime at = EventTime(when);
  // [=] copies the arguments into the task, because it runs later on the worker's thread.
  Post([=](HistoryWorker& w) {
    HistoryStore* store = w.Store();
    if (!store) return;
    DriveDetails d = drive;
    // A blank or whitespace-only name is recorded under kUnnamedDrive.
    if (d.name.trimmed().isEmpty()) d.name = QString::fromLatin1(kUnnamedDrive);
    auto id = store->EnsureDrive(d);
    // A failed EnsureDrive is carried into visit, so one branch reports either failure.
    auto visit = id.ok() ? store->BeginVisit(*id.value, engineer, note, source, at, uid)
                         : StoreResult<HistoryId>::Fail(id.error);
    if (visit.ok()) {
      // Only a visit that began is remembered; events for a failed one are then skipped by
      // WithVisit.
      w.Remember(uid, *visit.value);
    } else {
      w.report(QStringLiteral("The service history %1 could not begin a visit: %2. Kelvara works on "
                              "without recording it.")
                   .arg(store->url().Display(), visit.error),
               false);
    }
  });
  return uid;
}

void HistoryRecorder::ParametersRead(const QString& visit, const ParameterSet& set,
                                     const QDateTime& when) {
  const QDateTime at = EventTime(when);
  Post([=](HistoryWorker& w) {
    // The inner lambda's references are to the outer task's copies, which live while it runs.
    WithVisit(w, visit, [&](HistoryStore& s, HistoryId v) { return visit_events::ParametersRead(s, v, set, at); });
  });
}

void HistoryRecorder::ParametersLoaded(const QString& visit, const QString& source,
                                       const WriteOutcome& outcome, const std::optional<ParameterSet>& after,
                                       const QDateTime& when) {
  const QDateTime at = EventTime(when);
  Post([=](HistoryWorker& w) {
    WithVisit(w, visit, [&](HistoryStore& s, HistoryId v) {
      return visit_events::ParametersLoaded(s, v, source, outcome, after, at);
    });
  });
}

void HistoryRecorder::ParametersTuned(const QString& visit, const ParameterSet& set,
                                      const QDateTime& when) {
  const QDateTime at = EventTime(when);
  Post([=](HistoryWorker& w) {
    WithVisit(w, visit, [&](HistoryStore& s, HistoryId v) { return visit_events::ParametersTuned(s, v, set, at); });
  });
}

void HistoryRecorder::ParametersSaved(const QString& visit, const ParameterSet& set,
                                      const QDateTime& when) {
  const QDateTime at = EventTime(when);
  Post([=](HistoryWorker& w) {
    WithVisit(w, visit, [&](HistoryStore& s, HistoryId v) { return visit_events::ParametersSaved(s, v, set, at); });
  });
}

void HistoryRecorder::CaptureTaken(const QString& visit, const CaptureRecord& record,
                                   const std::vector<FigureLine>& figures) {
  CaptureRecord r = record;
  // The capture's time is filled in on the caller's thread before posting, as EventTime does for
  // the other events.
  if (!r.taken.isValid()) r.taken = QDateTime::currentDateTime();
  Post([=](HistoryWorker& w) {
    WithVisit(w, visit, [&](HistoryStore& s, HistoryId v) { return s.RecordCapture(v, r, figures); });
  });
}

void HistoryRecorder::TuningTried(const QString& visit, const TuningTry& attempt,
                                  const QDateTime& when) {
  const QDateTime at = EventTime(when);
  Post([=](HistoryWorker& w) {
    WithVisit(w, visit, [&](HistoryStore& s, HistoryId v) { return s.RecordTuningTry(v, attempt, at); });
  });
}

void HistoryRecorder::ErrorHistoryRead(const QString& visit, const std::vector<ErrorRecord>& records,
                                       const QDateTime& when) {
  const QDateTime at = EventTime(when);
  Post([=](HistoryWorker& w) {
    WithVisit(w, visit, [&](HistoryStore& s, HistoryId v) { return s.RecordErrorRead(v, records, at); });
  });
}

void HistoryRecorder::ReportWritten(const QString& visit, const QString& path,
                                    const QDateTime& when) {
  const QDateTime at = EventTime(when);
  Post([=](HistoryWorker& w) {
    WithVisit(w, visit, [&](HistoryStore& s, HistoryId v) { return s.RecordReport(v, path, at); });
  });
}

void HistoryRecorder::EndVisit(const QString& visit, const QString& note,
                               const std::optional<ParameterSet>& asLeft, const QDateTime& when) {
  const QDateTime at = EventTime(when);
  Post([=](HistoryWorker& w) {
    WithVisit(w, visit, [&](HistoryStore& s, HistoryId v) { return visit_events::EndVisit(s, v, note, asLeft, at); });
  });
}

void HistoryRecorder::RequestDriveNames(std::function<void(const QStringList&)> done) {
  Post([this, done = std::move(done)](HistoryWorker& w) {
    HistoryStore* store = w.Store();
    if (!store) return;
    auto drives = store->Drives();
    // On a missing store or a failed read, done is never called.
    if (!drives.ok()) return;
    QStringList names;
    for (const DriveRow& d : *drives.value) names << d.details.name;
    // The names are handed back to this object's thread.
    QMetaObject::invokeMethod(this, [done, names] { done(names); }, Qt::QueuedConnection);
  });
}

bool HistoryRecorder::Flush(int timeoutMs) {
  // The semaphore is shared, so the task can still release it after a timed-out Flush has
  // returned. True means every task posted before this call has run.
  auto done = std::make_shared<QSemaphore>();
  Post([done](HistoryWorker&) { done->release(); });
  return done->tryAcquire(1, timeoutMs);
}

}  // namespace kelvara
