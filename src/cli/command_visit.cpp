#include "cli/command_visit.h"

#include <QCoreApplication>

#include "history/history_recorder.h"
#include "history/history_url.h"
#include "history/visit_events.h"

namespace kelvara {

namespace {

// How long the end of a command waits for the history: long enough for a busy store's lock
// timeout, not forever.
constexpr int kFinalWaitMs = 30000;

}  // namespace

CommandVisit::CommandVisit(const DriveHistoryOptions& options, QString note,
                           std::function<void(const QString&)> warn)
    : note_(std::move(note)) {
  if (!options.drive) return;
  const HistoryUrlResult url = ChooseHistoryUrl(options.history);
  if (!url.url) {
    warn(QStringLiteral("the service history is not used, this visit is not recorded: %1").arg(url.error));
    return;
  }
  drive_ = options.drive->trimmed();
  recorder_ = std::make_unique<HistoryRecorder>(*url.url);
  // The recorder says it once, however many events fail.
  recorder_->SetProblemHandler(std::move(warn));
}

CommandVisit::~CommandVisit() {
  if (!recorder_) return;
  Settle(kFinalWaitMs);
  recorder_.reset();
}

void CommandVisit::ParametersRead(const ParameterSet& set) {
  if (!recorder_) return;
  if (visit_.isEmpty()) {
    DriveDetails drive;
    drive.name = drive_;
    visit_ = recorder_->BeginVisit(drive, DefaultEngineerName(), note_, QStringLiteral("command line"));
  }
  recorder_->ParametersRead(visit_, set);
}

void CommandVisit::ParametersLoaded(const QString& source, const WriteOutcome& outcome,
                                    const std::optional<ParameterSet>& after) {
  if (!recorder_ || visit_.isEmpty()) return;
  recorder_->ParametersLoaded(visit_, source, outcome, after);
}

void CommandVisit::ParametersSaved(const ParameterSet& set) {
  if (!recorder_ || visit_.isEmpty()) return;
  recorder_->ParametersSaved(visit_, set);
}

void CommandVisit::End(const std::optional<ParameterSet>& asLeft) {
  if (!recorder_ || visit_.isEmpty() || ended_) return;
  ended_ = true;
  recorder_->EndVisit(visit_, QString(), asLeft);
}

bool CommandVisit::Settle(int timeoutMs) {
  if (!recorder_) return true;
  const bool written = recorder_->Flush(timeoutMs);
  // A problem the writing met reaches this thread as a queued call: deliver it now.
  QCoreApplication::sendPostedEvents(recorder_.get());
  return written;
}

}  // namespace kelvara
