#pragma once
// The service visit under way: from the moment the port is opened until it is closed (or the
// tool quits). When the port opens, a bar asks which drive this is (windows/port/
// drive_name_prompt.h) without holding anything up; the visit begins once it is answered, and
// what happened meanwhile is handed over with the times it happened. Skipped, or left
// unanswered until the port closes, the visit is kept as "unnamed" (and not at all when nothing
// was done). The windows' events (app/visit_log.h) go to the service history's recorder, which
// writes them on a thread of its own.
//
// The history in force is the one KELVARA_HISTORY, the setting history/url or the default file
// names. When it cannot be used the tool says so once and works on without it.
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "app/visit_log.h"
#include "windows/port/drive_name_prompt.h"

namespace kelvara {

struct AppContext;
class DriveNamePrompt;
class HistoryRecorder;
class MainWindow;

class VisitSession : public QObject, public VisitLog {
 public:
  // Asks over the bottom of `area`; `window` holds the bar and is watched for the tool's end.
  VisitSession(AppContext& ctx, QWidget* area, QWidget* window);
  // Ends a visit still under way and waits until the recorder has written everything.
  ~VisitSession() override;

  void ParametersRead(const ParameterSet& set) override;
  void ShadowsRead() override;
  void ParametersLoaded(const QString& source, const WriteOutcome& outcome, const ParameterSet& before) override;
  void ParametersTuned(const ParameterSet& set) override;
  void TuningTried(const TuningTry& attempt) override;
  void ParametersStored() override;
  void CaptureTaken(const CaptureRecord& record, const std::vector<FigureLine>& figures) override;
  void ErrorHistoryRead(const std::vector<ErrorRecord>& records) override;
  void ReportWritten(const QString& path) override;
  std::optional<ReportVisit> ReportSection(const std::optional<ParameterSet>& current) const override;

  // The port was opened: a visit is under way, the bar asks for the drive.
  void PortOpened();
  // The port was closed, or the tool ends: the visit ends with the parameters as left.
  void PortClosed();

  DriveNamePrompt* prompt() const { return prompt_; }
  HistoryRecorder* recorder() const { return recorder_.get(); }
  // From port open to close.
  bool underWay() const { return underWay_; }
  // The recorder's handle of the visit; empty until the drive was named or skipped.
  const QString& visit() const { return visit_; }
  // False once the history turned out unusable: nothing more is recorded.
  bool recording() const { return !disabled_; }
  // The parameters as the tool knows the drive holds them now; empty before any read.
  std::optional<ParameterSet> AsLeft() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  using Event = std::function<void(HistoryRecorder&, const QString& visit)>;
  bool EnsureRecorder();
  void Begin(QString drive, QString engineer, QString note);
  // Records `event` now, or once the visit has begun.
  void Record(Event event);
  void NoteKnown(const ParameterSet& set);
  void Problem(const QString& text);
  void Stop();

  AppContext& ctx_;
  bool contextGone_ = false;
  QPointer<DriveNamePrompt> prompt_;
  std::unique_ptr<HistoryRecorder> recorder_;
  bool disabled_ = false;

  // The visit under way.
  bool underWay_ = false;
  QString visit_;
  QString port_;
  QDateTime opened_;
  QString drive_, engineer_, note_;
  std::vector<Event> pending_;
  std::optional<ParameterSet> asFound_;
  std::optional<ParameterSet> known_;  // every read and write of the visit, merged
  bool shadowsRead_ = false;           // the parameter shadows follow the drive
  std::optional<ParameterSet> lastShadows_;
  struct Figures {
    std::vector<FigureLine> first, last;
  };
  std::vector<QString> windows_;  // in the order of their first capture
  std::map<QString, Figures> figures_;
};

// Gives `window` its visit session (created once the history is chosen, at the first open of
// the port) and hands the windows its log.
VisitSession* InstallVisitRecording(MainWindow& window);

}  // namespace kelvara
