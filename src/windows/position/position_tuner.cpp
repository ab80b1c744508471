/*
 * Runs the position-loop tuning assistant: its row of boxes and buttons in the window, and its
 * panel. Tune checks the gear and the test-move boxes, then opens a session with the gains the
 * shadows say the drive holds. It loops: write the proposed gains, run one test move with capture,
 * and feed the measurement back, until the session's step is no longer kMeasure. Write and Move
 * keep ParamShadow, inDrive_ and errors_ in step with the drive. Finish puts the run's final gains
 * into the drive and Finished reports them. busy_, opened_ and session_ decide, through
 * UpdateEnabled, which controls are live.
 */
#include "windows/position/position_tuner.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <array>

#include "app/number_box_validator.h"
#include "app/save_to_drive.h"
#include "app/shared_state.h"
#include "app/text_fit.h"
#include "app/visit_log.h"
#include "cli/tuning_try_record.h"
#include "common/twips.h"
#include "drive/registers.h"
#include "link/frame.h"
#include "link/link_clock.h"
#include "link/notifier.h"
#include "params/drive_transfer.h"
#include "windows/position/position_params.h"
#include "windows/position/test_move_sequence.h"
#include "windows/tuning/assistant_panel.h"
#include "windows/tuning/tries_view.h"

namespace kelvara {

using tuning::NextStep;
using tuning::Outcome;
using tuning::PositionAction;
using tuning::PositionGains;

namespace {

// Precondition: `id` is one of the rows of PositionParams(); the loop has no other stop.
std::size_t RowOf(ParameterId id) {
  std::size_t row = 0;
  while (PositionParams()[row].id != id) ++row;
  return row;
}

// The gains and their parameters, in the order they are written.
struct GainRegister {
  ParameterId id;
  const char* name;  // the table's column
  // A pointer to member, so one loop can read or set each gain of a PositionGains through
  // `g.*gain`.
  int PositionGains::*gain;
};
// This order is the write order in Write and Finish, and the key order RecordTry hands to the
// visit log.
constexpr std::array<GainRegister, 4> kGainRegisters{{
    {ParameterId::kPositionKp, "Kp", &PositionGains::kp},
    {ParameterId::kPositionKi, "Ki", &PositionGains::ki},
    {ParameterId::kPositionKd, "Kd", &PositionGains::kd},
    {ParameterId::kKaff, "Kaff", &PositionGains::kaff},
}};

QString Gains(const PositionGains& g) { return tuning::GainsText(g); }

// Each non-empty text ends in one period, which Finished removes with chopped(1) to compare it
// with the reason or to set it inside a sentence.
QString OutcomeText(Outcome o) {
  switch (o) {
    case Outcome::kTargetMet: return QStringLiteral("Target met.");
    case Outcome::kImproved: return QStringLiteral("Better than the opening gains; target not met.");
    case Outcome::kFailed: return QStringLiteral("No better gains found.");
    default: return {};
  }
}

}  // namespace

// Every geometry is in twips, offset from `rowY`, and converted by TwipsRect, so the row lines up
// with the window's other rows.
PositionTuner::PositionTuner(QWidget* window, PositionTunerHost& host, int rowY) : QObject(window), host_(host) {
  setObjectName(QStringLiteral("PositionTuner"));
  auto label = [&](const QString& text, QRect at) {
    auto* l = new QLabel(text, window);
    l->setGeometry(TwipsRect(at.x(), at.y(), at.width(), at.height()));
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    KeepLabelFitting(l);
    return l;
  };
  // `widest` sizes the font: "999" for the target box and "99" for cycles, the largest count
  // Cycles accepts.
  auto box = [&](const char* name, const QString& text, QRect at, const QString& widest) {
    auto* b = new QLineEdit(text, window);
    b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(TwipsRect(at.x(), at.y(), at.width(), at.height()));
    b->setValidator(new NumberBoxValidator(b));
    FitBoxFont(b, widest);
    return b;
  };
  auto button = [&](const char* name, const QString& text, QRect at) { return AddRowButton(window, name, text, at); };
  QLabel* targetCaption = label(QStringLiteral("Overshoot ≤ (counts):"), {60, rowY + 30, 1560, 300});
  targetCaption->setObjectName(QStringLiteral("TuneTargetLabel"));
  target_ = box("TuneTarget", QString::number(kDefaultOvershootCounts), {1680, rowY + 30, 480, 300},
                QStringLiteral("999"));
  // The caption's mnemonic moves focus to the box.
  targetCaption->setBuddy(target_);
  QLabel* cyclesCaption = label(QStringLiteral("Cycles:"), {2220, rowY + 30, 600, 300});
  cyclesCaption->setObjectName(QStringLiteral("TuneCyclesLabel"));
  cycles_ = box("TuneCycles", QString::number(kDefaultCycles), {2880, rowY + 30, 360, 300}, QStringLiteral("99"));
  cyclesCaption->setBuddy(cycles_);
  tune_ = button("TuneStart", QStringLiteral("Tune"), {3360, rowY, 1080, 360});
  stop_ = button("TuneStop", QStringLiteral("Stop tuning"), {4500, rowY, 1260, 360});
  QPushButton* show = button("TuneTries", QStringLiteral("Tries…"), {5820, rowY, 840, 360});
  // UpdateEnabled never touches this button, so the panel can be opened at any time, even with no
  // session.
  show->setEnabled(true);
  tune_->setToolTip(QStringLiteral("Apply, test move, measure and propose, up to the number of cycles, "
                                   "for the overshoot target"));
  stop_->setToolTip(QStringLiteral("Stop tuning and leave the best gains verified so far in the drive (Esc)"));
  show->setToolTip(QStringLiteral("Show the assistant's model, verdict and table of tries"));
  // The one-line progress text in the window; Say picks the full or the brief wording to fit it.
  line_ = new QLabel(window);
  line_->setObjectName(QStringLiteral("TuneLine"));
  line_->setGeometry(TwipsRect(120, rowY + 400, 6520, 300));


  connect(tune_, &QPushButton::clicked, this, [this] { Tune(); });
  connect(stop_, &QPushButton::clicked, this, [this] { AskStop(); });
  connect(show, &QPushButton::clicked, this, [this] {
    view_.panel->show();
    view_.panel->raise();
  });
  // UpdateEnabled reads view_ and escape_, so the panel is built here, before Opened can call it.
  BuildPanel(window);
}

// Picking a row of the tries table writes that try's gains back (ReturnTo), and Esc over the panel
// acts as Stop tuning.
void PositionTuner::BuildPanel(QWidget* window) {
  view_ = AssistantPanel(window, {.objectName = "PositionTunerPanel",
                                  .title = QStringLiteral("Position Tuning – Assistant"),
                                  .prefix = QStringLiteral("Tune"),
                                  .widthTwips = 12000,
                                  .heightTwips = 7800});
  view_.tries->SetOnPick([this](int row) { ReturnTo(row); });
  connect(view_.save, &QPushButton::clicked, this, [this] { Save(); });
  escape_ = AddStopKey(window, view_.panel, QStringLiteral("Stop tuning"), "TuneEscape", [this] { AskStop(); });
}

// Until this is called, Tune returns at once and the Tune button stays disabled.
void PositionTuner::Opened() {
  opened_ = true;
  UpdateEnabled();
}

// `free` means the drive has been read and neither the assistant nor the window is busy. Stop and
// Esc need a run under way with a session. Save also needs a session left by an earlier run. The
// tries table is locked during a run, so a pick cannot write gains in the middle of one.
void PositionTuner::UpdateEnabled() {
  const bool free = opened_ && !busy_ && !host_.Occupied();
  tune_->setEnabled(free);
  stop_->setEnabled(busy_ && session_.has_value());
  escape_->setEnabled(busy_ && session_.has_value());
  view_.save->setEnabled(free && session_.has_value());
  view_.tries->setEnabled(!busy_);
}

// It is also null for the moment between the reset and the emplace at the start of each Tune.
const tuning::TriesTable* PositionTuner::Tries() const { return session_ ? &session_->tries() : nullptr; }

// The host is told too, so the window's own Start, Enter and close wait while the assistant runs.
void PositionTuner::SetRunning(bool running) {
  busy_ = running;
  host_.SetTunerRunning(running);
  UpdateEnabled();
}

void PositionTuner::Say(const QString& text, const QString& brief) {
  // The window's line in its own font when the text fits, else the brief one; the panel
  // has room for the whole text.
  SetFittingText(line_, brief.isEmpty() ? QStringList{text} : QStringList{text, brief});
  SetWrappedText(view_.progress, text);
}

void PositionTuner::ShowTries() {
  if (session_) view_.tries->ShowTries(session_->tries());
}

// Does nothing without a visit log or a session; the keys pair each gain's column name with its
// parameter, in kGainRegisters order.
void PositionTuner::RecordTry(int index) {
  VisitLog* visits = host_.Scope().ctx().visits;
  if (!visits || !session_) return;
  std::vector<std::pair<QString, ParameterId>> keys;
  for (const GainRegister& g : kGainRegisters) keys.emplace_back(QString::fromLatin1(g.name), g.id);
  visits->TuningTried(TryRecord(session_->tries(), index, keys));
}

// Logs the four gains as raw parameter values.
void PositionTuner::RecordTuned(const PositionGains& gains) {
  VisitLog* visits = host_.Scope().ctx().visits;
  if (!visits) return;
  ParameterSet tuned;
  for (const GainRegister& r : kGainRegisters) tuned.SetRaw(r.id, gains.*r.gain);
  visits->ParametersTuned(tuned);
}

// A value that does not parse, or is negative, gives the default: "abc" or "-1" → 5, "2.5" → 2.5.
double PositionTuner::Target() const {
  bool ok = false;
  const double v = target_->text().toDouble(&ok);
  return ok && v >= 0 ? v : kDefaultOvershootCounts;
}

// "0", "" or "x" → 6; "150" → 99; "12" → 12.
int PositionTuner::Cycles() const {
  bool ok = false;
  const int v = cycles_->text().toInt(&ok);
  return ok && v >= 1 ? std::min(v, 99) : kDefaultCycles;
}

// Read from the shadows and truncated to int, so this is what was last read or written, not a
// fresh read of the drive.
PositionGains PositionTuner::GainsInDrive() const {
  const SharedState& s = host_.Scope().ctx().state;
  PositionGains g;
  for (const GainRegister& r : kGainRegisters) g.*r.gain = static_cast<int>(s.ParamShadow[RowOf(r.id)]);
  return g;
}

// Only sets a flag. Tune checks it between cycles, and the sequence polls it through StopAsked, so
// the move under way finishes first. Further presses during the same run do nothing.
void PositionTuner::AskStop() {
  if (!busy_ || stopAsked_) return;
  stopAsked_ = true;
  Say(QStringLiteral("Stopping: the move under way ends first…"));
}

// The stop query Tune hands to its Sequence.
QCoro::Task<bool> PositionTuner::StopAsked() { co_return stopAsked_; }

// Each gain is clamped by its row's rule before it is sent. The shadow changes only after that
// register's exchange succeeds, so after a failure the shadows hold the gains written so far and
// inDrive_ stays empty. On success inDrive_ records `g` as given.
QCoro::Task<bool> PositionTuner::Write(Sequence& seq, PositionGains g) {
  SharedState& s = host_.Scope().ctx().state;
  inDrive_.reset();  // a mix of old and new until every gain is written
  for (const GainRegister& r : kGainRegisters) {
    const PositionParam& p = PositionParams()[RowOf(r.id)];
    const float value = ClampParam(p, static_cast<float>(g.*r.gain));
    // The register number travels as a float, alongside the value.
    if (!co_await seq.Exchange(kFnWrite, static_cast<float>(p.reg), value)) co_return false;
    s.ParamShadow[RowOf(r.id)] = value;
  }
  inDrive_ = g;
  host_.ShowGains(g);
  co_return true;
}

QCoro::Task<bool> PositionTuner::ErrorRecords(std::optional<std::vector<std::uint16_t>>* records) {
  ToolScope& scope = host_.Scope();
  auto read = co_await scope.Await(ReadErrorHistoryRegisters(scope.ctx().link));
  if (!read) co_return false;  // the window has gone
  *records = std::move(*read);
  if (!*records) Say(QStringLiteral("The drive did not answer the read of its error history (register 16)."));
  co_return true;
}

QCoro::Task<PositionTuner::MoveRun> PositionTuner::Move(Sequence& seq, MoveRegisters move, double length,
                                                        PositionGains gains) {
  MoveRun out;
  ToolScope& scope = host_.Scope();
  SharedState& s = scope.ctx().state;
  // What is sent is what the window's chart and simulation draw the capture with.
  s.move.MoveSpeed = move.speed;
  s.move.MoveAccel = move.accel;
  s.move.MoveLenHigh = move.lengthHigh;
  s.move.MoveLenLow = move.lengthLow;
  s.move.MoveDwell = move.dwell;
  // One cycle per measurement, so each capture covers exactly one try.
  s.move.MoveRepeat = 1;
  s.trace.TraceTime = static_cast<float>(move.traceTime);
  s.trace.TraceMask = reg::kTraceMaskValue;
  for (const MoveWrite& w : TestMoveWrites(move)) {
    if (!co_await seq.Exchange(kFnWrite, static_cast<float>(w.reg), w.value)) co_return out;
  }
  // Taken before the capture wait, so the wait below tops up the whole cycle rather than just the
  // time since the capture.
  const std::uint32_t started = scope.link().clock().Now();
  if (!co_await seq.AwaitCapture(kTestMoveCapturePoll, s.trace.TraceTime)) {
    // `stopped` is set only while the sequence has not ended, which Tune reads as the engineer's
    // stop rather than link trouble.
    out.stopped = !seq.over();
    co_return out;
  }
  std::optional<ExchangeResult> trace;
  if (!co_await seq.Exchange(kFnRead, reg::kTrace, reg::kTraceReadCount, &trace)) co_return out;
  // The window draws the capture before it is decoded, even if the error-history read below fails.
  host_.CaptureRecorded(trace->values);
  tuning::MoveCapture c = DecodeTestMove(trace->values, move, length);
  c.gains = gains;
  // The limit goes with the capture so the session can judge how close the following error came to
  // it.
  c.followingErrorLimit = s.ParamShadow[RowOf(ParameterId::kFollowErrLimit)];
  // The rest of the cycle: the next move starts from rest.
  const std::uint32_t cycleMs = TestMoveCycleMs(move, length);
  const std::uint32_t spent = scope.link().clock().Now() - started;
  // For example, cycleMs 1200 and 900 ms spent give a 300 ms wait; when spent reaches cycleMs
  // there is no wait, and the check also keeps the unsigned subtraction from wrapping.
  if (spent < cycleMs && !co_await scope.Wait(static_cast<int>(cycleMs - spent))) co_return out;
  std::optional<std::vector<std::uint16_t>> after;
  // With no error history there is no capture: a fault could not be judged.
  if (!co_await ErrorRecords(&after) || !after) co_return out;
  // Any difference from the history before the move counts as a fault. The history is then kept as
  // the baseline for the next move.
  c.fault = *after != errors_;
  errors_ = *after;
  out.capture = std::move(c);
  co_return out;
}

QCoro::Task<> PositionTuner::Tune() {
  if (busy_ || host_.Occupied() || !opened_) co_return;
  ToolScope& scope = host_.Scope();
  const auto life = scope.life();
  const SharedState& s = scope.ctx().state;
  const float numerator = s.ParamShadow[RowOf(ParameterId::kGearNumerator)];
  const float denominator = s.ParamShadow[RowOf(ParameterId::kGearDenominator)];
  // Exact float comparison of the shadows: 2/2 passes, 4/2 is refused.
  if (numerator != denominator) {
    Say(QStringLiteral("Not tuned: the electronic gear is %1/%2; the assistant follows the test move's reference "
                       "only at 1/1.")
            .arg(numerator)
            .arg(denominator));
    co_return;
  }
  const TuneMoveEntries entries = host_.MoveSettings();
  QString why;
  const std::optional<MoveRegisters> move = MoveRegistersFor(entries, s.trace.EncoderLines, &why);
  if (!move) {
    // The command line's wording names its options; the window's boxes are meant.
    Say(QStringLiteral("Not tuned: check the test move's boxes (%1).").arg(why.section(QLatin1Char(':'), 1).trimmed()));
    co_return;
  }

  // Cleared for each run, so a stop asked during an earlier run cannot end this one.
  stopAsked_ = false;
  // When the sequence ends it clears the running state; it polls StopAsked to end a waiting step
  // early.
  Sequence seq(scope, [this] { SetRunning(false); }, [this] { return StopAsked(); });
  // Reset before SetRunning, so Stop and Esc stay disabled until the new session exists; the
  // UpdateEnabled call below enables them.
  session_.reset();
  SetRunning(true);
  BusyOperation busyLamp = scope.Busy();
  view_.panel->show();
  SetWrappedText(view_.verdict, {});
  SetWrappedText(view_.model, {});
  // The opening gains are taken from the shadows, which the window filled when it read the drive.
  inDrive_ = GainsInDrive();
  tuning::PositionTarget target;
  target.overshootCounts = Target();
  session_.emplace(*inDrive_, target, Cycles());
  ShowTries();
  UpdateEnabled();

  Say(QStringLiteral("Cycle 0: the opening test move with %1…").arg(Gains(*inDrive_)));
  std::optional<std::vector<std::uint16_t>> before;
  // False means the window has gone: nothing is left to report to.
  if (!co_await ErrorRecords(&before)) co_return;
  if (!before) {
    // linkFailed true keeps Finish from opening a sequence of its own.
    co_await Finish(session_->Stop(QStringLiteral("the error history was not read")), true, false);
    co_return;
  }
  // The baseline against which Move detects a new error record.
  errors_ = *before;
  MoveRun run = co_await Move(seq, *move, entries.length, *inDrive_);
  // After every await the window may have closed; then no member may be touched.
  if (life->gone) co_return;
  if (!run.capture) {
    co_await Finish(session_->Stop(run.stopped ? QStringLiteral("stopped before the opening move was measured")
                                               : QStringLiteral("the opening move was not recorded")),
                    !run.stopped, run.stopped);
    co_return;
  }
  // The opening measurement is try 0 and gives the first proposal.
  PositionAction a = session_->Begin(*run.capture);
  ShowTries();
  RecordTry(0);
  if (session_->model()) SetWrappedText(view_.model, session_->model()->Describe());
  while (a.step == NextStep::kMeasure) {
    // Checked only between cycles; a stop during a move surfaces as run.stopped instead.
    if (stopAsked_) {
      a = session_->Stop(QStringLiteral("stopped by the engineer"));
      break;
    }
    // The brief form is the announcement cut before " (predicted".
    Say(a.announce, a.announce.section(QStringLiteral(" (predicted"), 0, 0));
    if (!co_await Write(seq, a.gains)) {
      if (life->gone) co_return;
      co_await Finish(session_->Stop(QStringLiteral("the gains could not be written")), true, false);
      co_return;
    }
    run = co_await Move(seq, *move, entries.length, a.gains);
    if (life->gone) co_return;
    if (!run.capture) {
      // scope.dead() separates a lost link from a move that simply was not recorded.
      co_await Finish(session_->Stop(run.stopped        ? QStringLiteral("stopped by the engineer")
                                     : scope.dead() ? QStringLiteral("the link failed during the move")
                                                    : QStringLiteral("the move was not recorded")),
                      !run.stopped, run.stopped);
      co_return;
    }
    a = session_->Measured(*run.capture);
    ShowTries();
    // The newest row is the one just measured.
    RecordTry(static_cast<int>(session_->tries().rows().size()) - 1);
    if (session_->model()) SetWrappedText(view_.model, session_->model()->Describe());
  }
  co_await Finish(a, false, false);
}

// Writing is skipped when the drive already holds `a.gains`. With a live link the writes go
// through a fresh Sequence, after the test move is stopped when `stopMove` is set. Otherwise each
// gain is written directly and read back, and the shadows, the gain boxes and `held` are set from
// what came back.
QCoro::Task<> PositionTuner::Finish(PositionAction a, bool linkFailed, bool stopMove) {
  ToolScope& scope = host_.Scope();
  const auto life = scope.life();
  const bool inPlace = inDrive_ && *inDrive_ == a.gains;
  QString held;  // what the drive holds after trouble, register by register
  if (!linkFailed && !scope.dead()) {
    // A sequence of its own: the run's has ended (stopped), or ends with this.
    Sequence seq(scope);
    if (stopMove && !co_await seq.Exchange(kFnWrite, reg::kTestMoveCommand, reg::kTestMoveStop)) co_return;
    if (!inPlace && !co_await Write(seq, a.gains)) co_return;
  } else if (!inPlace) {
    // Trouble on the line: the last good gains outside the sequences, in case it answers
    // again, each read back as a load does, so that what the drive holds is known.
    std::vector<RegisterWrite> writes;
    for (const GainRegister& r : kGainRegisters)
      writes.push_back({r.id, PositionParams()[RowOf(r.id)].reg, a.gains.*r.gain});
    const std::optional<WriteOutcome> outcome =
        co_await scope.Await(WriteDriveRegisters(scope.ctx().link, std::move(writes)));
    if (!outcome) co_return;  // the window has gone
    for (const RegisterWrite& w : outcome->Held())
      scope.ctx().state.ParamShadow[RowOf(w.id)] = static_cast<float>(w.value);
    host_.ShowGains(GainsInDrive());
    // inDrive_ is set only when every write succeeded; otherwise it stays as it was.
    if (outcome->ok()) inDrive_ = a.gains;
    held = WriteOutcomeLines(*outcome).join(QStringLiteral("; "));
  }
  if (life->gone) co_return;
  // Compares again, because the branches above may have changed inDrive_.
  const bool written = inDrive_ && *inDrive_ == a.gains;
  // Nothing is logged when the run ends on the opening gains.
  if (written && !(a.gains == session_->opening())) RecordTuned(a.gains);
  Finished(a, written, held);
}

void PositionTuner::Finished(const PositionAction& a, bool written, const QString& held) {
  ShowTries();
  QString text;
  if (written) {
    // "Target met." says it all when that is the reason too.
    const QString reason = a.reason.compare(OutcomeText(a.outcome).chopped(1), Qt::CaseInsensitive) == 0
                               ? QString()
                               : QStringLiteral(" %1.").arg(a.reason);
    text = QStringLiteral("%1%2 The drive holds %3 (not stored: Save to drive keeps them).")
               .arg(OutcomeText(a.outcome), reason, Gains(a.gains));
    Say(QStringLiteral("%1 after %2 cycle(s); the drive holds %3.")
            .arg(OutcomeText(a.outcome).chopped(1))
            .arg(session_->cycles())
            .arg(Gains(a.gains)),
        QStringLiteral("%1 after %2 cycle(s): Tries… shows the table.")
            .arg(OutcomeText(a.outcome).chopped(1))
            .arg(session_->cycles()));
  } else {
    // `a.gains` did not reach the drive: the text shows the read-back result, or "not known" when
    // nothing was read back.
    text = QStringLiteral("Stopped: %1. %2 could not be written back; the drive holds: %3.")
               .arg(a.reason, Gains(a.gains), held.isEmpty() ? QStringLiteral("not known") : held);
    Say(text, QStringLiteral("Stopped: %1. Tries… says what the drive holds.").arg(a.reason));
  }
  // `held` is non-empty only from the direct-write branch, here where it also succeeded.
  if (written && !held.isEmpty()) text += QStringLiteral(" Read back: %1.").arg(held);
  SetWrappedText(view_.verdict, text);
  UpdateEnabled();
}

// Refused while anything runs or before the first session; `row` must index an existing try.
QCoro::Task<> PositionTuner::ReturnTo(int row) {
  if (busy_ || host_.Occupied() || !session_) co_return;
  if (row < 0 || row >= static_cast<int>(session_->tries().rows().size())) co_return;
  ToolScope& scope = host_.Scope();
  Sequence seq(scope, [this] { SetRunning(false); });
  SetRunning(true);
  BusyOperation busyLamp = scope.Busy();
  // The try's gains come from the session's table; Write clamps them as for any run.
  const PositionGains g = session_->GainsOfTry(row);
  if (!co_await Write(seq, g)) co_return;
  RecordTuned(g);
  Say(QStringLiteral("Try %1's gains written: the drive holds %2.").arg(row).arg(Gains(g)));
}

QCoro::Task<> PositionTuner::Save() {
  if (busy_ || host_.Occupied()) co_return;
  ToolScope& scope = host_.Scope();
  const auto life = scope.life();
  SetRunning(true);
  // False means the window has gone before SaveToDrive finished.
  if (!co_await scope.Await(SaveToDrive(scope.ctx()))) co_return;
  if (life->gone) co_return;
  SetRunning(false);
  // The gains shown come from the shadows, which is what Save to drive stored.
  Say(QStringLiteral("Save to drive sent: the drive stores %1.").arg(Gains(GainsInDrive())));
}

}  // namespace kelvara
