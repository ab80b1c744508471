/*
 * Keeps one service visit per opening of the port and feeds the windows' events to a
 * HistoryRecorder that is made at the first open. PortOpened clears the last visit's state and
 * asks the prompt for the drive. Until Begin gets an answer or a skip, Record queues each event in
 * pending_, and Begin then replays the queue against the new visit handle. known_ merges every
 * read, held load and tune, asFound_ keeps the first set seen, and AsLeft adds the position-loop
 * shadows once ShadowsRead has run. PortClosed, the main window's Hide, quitting and the
 * destructor each end the visit with that as-left set, and disabled_ stops all of it once the
 * history fails.
 */
#include "windows/visit/visit_session.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMdiArea>

#include "app/app_context.h"
#include "app/main_window.h"
#include "history/history_recorder.h"
#include "history/history_url.h"
#include "history/visit_events.h"
#include "link/drive_link.h"
#include "link/notifier.h"
#include "link/serial_port_io.h"
#include "windows/port/drive_name_prompt.h"

namespace kelvara {

namespace {

const QString kHistoryTitle = QStringLiteral("History");

// `set` with the registers the drive is known to hold written over it.
ParameterSet WithWrites(ParameterSet set, const std::vector<RegisterWrite>& writes) {
  for (const RegisterWrite& w : writes) {
    const ParameterInfo& info = Info(w.id);
    // Each write lands in whichever of the parameter's two register slots names its register. A
    // slot naming another register keeps the raw value the set had, or 0 when the set had no
    // entry: with registers {40, 41}, an entry of {5, 7} and a write of 9 to register 41, the
    // result is {5, 9}.
    std::array<int, 2> raw{0, 0};
    if (const ParameterEntry* e = set.Find(w.id)) raw = e->raw;
    for (std::size_t i = 0; i < 2; ++i) {
      if (info.registers[i] == w.reg) raw[i] = w.value;
    }
    set.SetRaw(w.id, raw);
  }
  return set;
}

// An empty `into` first becomes an empty set, so after any merge the optional holds a value even
// when `from` has no entries; ParametersStored takes a held value to mean that something was
// known.
void Merge(std::optional<ParameterSet>& into, const ParameterSet& from) {
  if (!into) into = ParameterSet{};
  for (const ParameterEntry& e : from.entries()) into->SetRaw(e.id, e.raw);
}

}  // namespace

// The session is parented to `window` and dies with it. An answer begins the visit and, when it
// names a drive, remembers that drive for this port; a skip begins an unnamed visit with the
// default engineer.
VisitSession::VisitSession(AppContext& ctx, QWidget* area, QWidget* window)
    : QObject(window), ctx_(ctx), prompt_(new DriveNamePrompt(area, window)) {
  setObjectName(QStringLiteral("VisitSession"));
  prompt_->onBegin = [this](const DriveNamePrompt::Answer& a) {
    if (!a.drive.isEmpty()) RememberDriveForPort(port_, a.drive);
    Begin(a.drive, a.engineer, a.note);
  };
  prompt_->onSkip = [this] { Begin(QString(), DefaultEngineerName(), QString()); };
  connect(&ctx_.link, &DriveLink::PortOpened, this, &VisitSession::PortOpened);
  connect(&ctx_.link, &DriveLink::PortClosed, this, &VisitSession::PortClosed);
  // The main window's parts go before the window itself (which hides as it goes): from then
  // on nothing here may look at them.
  connect(&ctx_.link, &QObject::destroyed, this, [this] { contextGone_ = true; });
  // The main window closes the port as it goes; an application that quits otherwise ends the
  // visit here.
  window->installEventFilter(this);
  // Quitting may come after the Hide filter has already ended the visit; PortClosed then returns
  // at once because underWay_ is false.
  if (QCoreApplication* app = QCoreApplication::instance()) {
    connect(app, &QCoreApplication::aboutToQuit, this, &VisitSession::PortClosed);
  }
}

VisitSession::~VisitSession() {
  // The windows and the link are gone by now: the parameters as left are what was last seen.
  if (underWay_ && !disabled_ && recorder_) {
    std::optional<ParameterSet> left = known_;
    // ctx_.state may be gone here, so AsLeft is not called; the shadows copied at the last shadow
    // read, capture or store stand in for it.
    if (shadowsRead_ && lastShadows_) Merge(left, *lastShadows_);
    // Begin replays the queued events into the recorder before EndVisit, so work done under a
    // drive never named still reaches the history.
    if (visit_.isEmpty() && !pending_.empty()) Begin(QString(), DefaultEngineerName(), QString());
    if (!visit_.isEmpty()) recorder_->EndVisit(visit_, QString(), left);
  }
  // The recorder's own end writes everything queued.
}

bool VisitSession::EnsureRecorder() {
  if (disabled_) return false;
  if (recorder_) return true;
  const HistoryUrlResult url = ChooseHistoryUrl(std::nullopt);
  // recorder_ is still null at this point, so Problem goes on to Stop, and every later PortOpened
  // returns at the disabled_ check without trying the history again.
  if (!url.url) {
    Problem(QStringLiteral("The service history is not used: %1.").arg(url.error));
    return false;
  }
  recorder_ = std::make_unique<HistoryRecorder>(*url.url);
  // Problems the recorder reports later only show a message, unless the recorder also says it is
  // no longer available.
  recorder_->SetProblemHandler([this](const QString& text) { Problem(text); });
  return true;
}

void VisitSession::Problem(const QString& text) {
  QString shown = text;
  // A text that already says the tool works on is shown as it is; any other gets that sentence
  // added.
  if (!shown.contains(QStringLiteral("works on"))) {
    shown += QStringLiteral(" Kelvara works on without recording the visit.");
  }
  // A store that cannot be opened records nothing more; a failed write leaves the rest.
  if (!recorder_ || !recorder_->available()) Stop();
  ctx_.notifier.Show({shown, kHistoryTitle, MessageIcon::Exclamation});  // not awaited
}

// Queued events are dropped without being recorded. underWay_ is left as it was, so PortClosed
// still closes the bar and clears the visit but records nothing.
void VisitSession::Stop() {
  disabled_ = true;
  pending_.clear();
  if (prompt_) prompt_->Dismiss();
}

void VisitSession::PortOpened() {
  if (underWay_) PortClosed();  // opened again without a close: that visit is over
  if (!EnsureRecorder()) return;
  underWay_ = true;
  // Every field of the previous visit is cleared, so no events, sets or figures carry over from
  // one opening to the next.
  visit_.clear();
  port_ = ctx_.link.line().portName;
  opened_ = QDateTime::currentDateTime();
  drive_.clear();
  engineer_.clear();
  note_.clear();
  pending_.clear();
  asFound_.reset();
  known_.reset();
  shadowsRead_ = false;
  lastShadows_.reset();
  windows_.clear();
  figures_.clear();
  prompt_->Ask(port_, LastDriveForPort(port_), DefaultEngineerName());
  QPointer<DriveNamePrompt> prompt = prompt_;
  // The known drive names arrive later from the recorder; the QPointer keeps the callback from
  // touching a prompt that was deleted in the meantime.
  recorder_->RequestDriveNames([prompt](const QStringList& names) {
    if (prompt) prompt->SetKnownDrives(names);
  });
}

void VisitSession::PortClosed() {
  if (!underWay_) return;
  if (prompt_) prompt_->Dismiss();
  if (!disabled_) {
    const std::optional<ParameterSet> left = AsLeft();
    // Work done without naming the drive is kept, as "unnamed"; nothing done, nothing kept.
    if (visit_.isEmpty() && !pending_.empty()) Begin(QString(), DefaultEngineerName(), QString());
    if (!visit_.isEmpty()) recorder_->EndVisit(visit_, QString(), left);
  }
  // underWay_ is cleared even when recording is disabled, while disabled_ stays set, so
  // EnsureRecorder refuses at every later open.
  underWay_ = false;
  visit_.clear();
  pending_.clear();
}

void VisitSession::Begin(QString drive, QString engineer, QString note) {
  // Runs at most once per visit: a second answer, an answer after the port closed, or one after
  // Stop is ignored.
  if (!underWay_ || disabled_ || !visit_.isEmpty()) return;
  drive_ = drive.isEmpty() ? QString::fromLatin1(kUnnamedDrive) : drive;
  engineer_ = engineer.isEmpty() ? DefaultEngineerName() : engineer;
  note_ = note;
  DriveDetails details;
  details.name = drive_;
  // opened_ is passed, so the visit starts at the moment the port opened, not at the moment of the
  // answer.
  visit_ = recorder_->BeginVisit(details, engineer_, note_, QStringLiteral("window"), opened_);
  std::vector<Event> waiting;
  // The swap empties pending_ before the replay, and since visit_ is set by now, any event
  // recorded meanwhile goes straight to the recorder.
  waiting.swap(pending_);
  for (Event& e : waiting) e(*recorder_, visit_);
}

void VisitSession::Record(Event event) {
  if (!underWay_ || disabled_) return;
  if (visit_.isEmpty()) {
    pending_.push_back(std::move(event));
    return;
  }
  event(*recorder_, visit_);
}

void VisitSession::NoteKnown(const ParameterSet& set) {
  // asFound_ is the first set noted in the visit and does not change after that, while known_
  // keeps merging.
  if (!asFound_) asFound_ = set;
  Merge(known_, set);
}

std::optional<ParameterSet> VisitSession::AsLeft() const {
  std::optional<ParameterSet> left = known_;
  // The position loop as the windows last read or wrote it, once the shadows follow the drive.
  if (shadowsRead_) Merge(left, PositionSetFromShadows(ctx_.state.ParamShadow, ctx_.state.move));
  return left;
}

void VisitSession::ParametersRead(const ParameterSet& set) {
  if (!underWay_ || disabled_) return;
  NoteKnown(set);
  // The time is taken now, not at replay, so a read queued before the drive is named keeps the
  // moment it happened.
  const QDateTime at = QDateTime::currentDateTime();
  Record([set, at](HistoryRecorder& r, const QString& v) { r.ParametersRead(v, set, at); });
}

void VisitSession::ShadowsRead() {
  if (!underWay_ || disabled_) return;
  shadowsRead_ = true;
  // The copy is kept so that the destructor can still report the position loop after ctx_.state
  // may be gone.
  lastShadows_ = PositionSetFromShadows(ctx_.state.ParamShadow, ctx_.state.move);
  ParametersRead(*lastShadows_);
}

void VisitSession::ParametersLoaded(const QString& source, const WriteOutcome& outcome,
                                    const ParameterSet& before) {
  if (!underWay_ || disabled_) return;
  // Only the writes the drive held change what it is known to hold; when none held, `after` stays
  // empty and known_ and asFound_ are left untouched.
  const std::vector<RegisterWrite> held = outcome.Held();
  std::optional<ParameterSet> after;
  if (!held.empty()) {
    after = WithWrites(before, held);
    // A load before any read still gives an as-found set: the set as it was before the writes.
    if (!asFound_) asFound_ = before;
    Merge(known_, *after);
  }
  const QDateTime at = QDateTime::currentDateTime();
  Record([source, outcome, after, at](HistoryRecorder& r, const QString& v) {
    r.ParametersLoaded(v, source, outcome, after, at);
  });
}

void VisitSession::ParametersTuned(const ParameterSet& set) {
  if (!underWay_ || disabled_) return;
  // Tuned sets join known_ only; as-found is never taken from them.
  Merge(known_, set);
  const QDateTime at = QDateTime::currentDateTime();
  Record([set, at](HistoryRecorder& r, const QString& v) { r.ParametersTuned(v, set, at); });
}

void VisitSession::TuningTried(const TuningTry& attempt) {
  if (!underWay_ || disabled_) return;
  const QDateTime at = QDateTime::currentDateTime();
  Record([attempt, at](HistoryRecorder& r, const QString& v) { r.TuningTried(v, attempt, at); });
}

void VisitSession::ParametersStored() {
  if (!underWay_ || disabled_) return;
  const std::optional<ParameterSet> left = AsLeft();
  if (!left) return;  // nothing read during the visit: what the drive keeps is not known
  // The shadows are copied again at storing, so the destructor's as-left matches what was saved.
  if (shadowsRead_) lastShadows_ = PositionSetFromShadows(ctx_.state.ParamShadow, ctx_.state.move);
  const QDateTime at = QDateTime::currentDateTime();
  Record([set = *left, at](HistoryRecorder& r, const QString& v) { r.ParametersSaved(v, set, at); });
}

void VisitSession::CaptureTaken(const CaptureRecord& record, const std::vector<FigureLine>& figures) {
  if (!underWay_ || disabled_) return;
  auto it = figures_.find(record.window);
  // A window's first capture fixes both its first and its last figures; later captures replace
  // only the last, so the report compares the earliest with the latest.
  if (it == figures_.end()) {
    windows_.push_back(record.window);
    figures_.emplace(record.window, Figures{figures, figures});
  } else {
    it->second.last = figures;
  }
  if (shadowsRead_) lastShadows_ = PositionSetFromShadows(ctx_.state.ParamShadow, ctx_.state.move);
  CaptureRecord r = record;
  // A record without a time gets the moment it reached the session.
  if (!r.taken.isValid()) r.taken = QDateTime::currentDateTime();
  Record([r, figures](HistoryRecorder& rec, const QString& v) { rec.CaptureTaken(v, r, figures); });
}

void VisitSession::ErrorHistoryRead(const std::vector<ErrorRecord>& records) {
  if (!underWay_ || disabled_) return;
  const QDateTime at = QDateTime::currentDateTime();
  Record([records, at](HistoryRecorder& r, const QString& v) { r.ErrorHistoryRead(v, records, at); });
}

void VisitSession::ReportWritten(const QString& path) {
  if (!underWay_ || disabled_) return;
  const QDateTime at = QDateTime::currentDateTime();
  Record([path, at](HistoryRecorder& r, const QString& v) { r.ReportWritten(v, path, at); });
}

std::optional<ReportVisit> VisitSession::ReportSection(const std::optional<ParameterSet>& current) const {
  if (!underWay_ || disabled_) return std::nullopt;
  ReportVisit v;
  // Before the drive is named or skipped, the report shows no drive and the default engineer
  // instead of the stored fields.
  v.drive = visit_.isEmpty() ? QString() : drive_;
  v.engineer = visit_.isEmpty() ? DefaultEngineerName() : engineer_;
  v.note = note_;
  v.began = opened_;
  v.asFound = asFound_;
  v.asLeft = AsLeft();
  // `current` is merged after the session's own sets, on top of them.
  if (current) Merge(v.asLeft, *current);
  for (const QString& window : windows_) {
    const Figures& f = figures_.at(window);
    // Each figure of the first capture is paired with the last capture's line of the same name, or
    // with itself when the last capture lacks it. Names found only in the last capture are left
    // out: first {A, B} and last {B, C} give A with A and B with the last B.
    for (const FigureLine& first : f.first) {
      ReportFigureChange change{window, first, first};
      for (const FigureLine& last : f.last) {
        if (last.name == first.name) change.last = last;
      }
      v.figures.push_back(change);
    }
  }
  return v;
}

bool VisitSession::eventFilter(QObject* watched, QEvent* event) {
  // The main window hides once its close went through, after it closed the port.
  if (event->type() == QEvent::Hide && watched == parent() && !contextGone_ && underWay_ &&
      !ctx_.port.IsOpen()) {
    // contextGone_ is tested before ctx_.port, so the filter never reaches into a context whose
    // parts are already destroyed.
    PortClosed();
  }
  return QObject::eventFilter(watched, event);
}

VisitSession* InstallVisitRecording(MainWindow& window) {
  // The session is owned by the main window through its QObject parent, and the context's visits
  // field is set to it so that the windows log through it.
  auto* session = new VisitSession(window.context(), window.workspace(), &window);
  window.context().visits = session;
  return session;
}

}  // namespace kelvara
