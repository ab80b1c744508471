/*
 * Runs the current assistant's actions as coroutines over the host window's scope. Suggest builds
 * a tuning session from the step on screen, or records one first. Apply and verify writes the
 * pending gains, runs the step test and feeds the measurement to the session. Revert and ReturnTo
 * write earlier gains, and Save asks the drive to store them. Each action first checks busy_, the
 * host's Occupied and its own preconditions, then keeps the running state and busy lamp for its
 * whole run. pending_ carries the session's last action from one action to the next. Each Sequence
 * is built with a callback that calls SetRunning(false).
 */
#include "windows/current/current_assistant.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <array>

#include "app/number_box_validator.h"
#include "app/save_to_drive.h"
#include "app/text_fit.h"
#include "common/twips.h"
#include "link/frame.h"
#include "link/notifier.h"
#include "params/drive_transfer.h"
#include "drive/registers.h"
#include "trace/current_units.h"
#include "tuning/step_response.h"
#include "windows/current/current_assistant_text.h"
#include "windows/current/current_chart.h"
#include "windows/tuning/tries_view.h"

namespace kelvara {

using tuning::CurrentAction;
using tuning::CurrentGains;
using tuning::NextStep;

using namespace current_assistant;

QCoro::Task<bool> CurrentAssistant::Write(Sequence& seq, CurrentGains wanted) {
  // Gains are clamped to the tuning window before sending, and only the clamped values are shown.
  // kp is written before ki, so a failure on kp leaves ki unwritten.
  const CurrentGains g = tuning::ClampToWindow(wanted);
  if (!co_await seq.Exchange(kFnWrite, reg::kCurrentKp, static_cast<float>(g.kp))) co_return false;
  if (!co_await seq.Exchange(kFnWrite, reg::kCurrentKi, static_cast<float>(g.ki))) co_return false;
  host_.ShowGains(g);
  co_return true;
}

// (A coroutine here never assigns to a parameter: GCC 12 resumes such a frame wrongly.)
QCoro::Task<bool> CurrentAssistant::RunStep(Sequence& seq, CurrentGains wanted) {
  // The window's exchanges for its step test: the amplitude waits only the poll interval for
  // its reply; the start and the response read follow each other with the link held.
  constexpr ExchangePolicy kPolled{12, ExchangePolicy::Wait::Poll, 0, true};
  constexpr ExchangePolicy kBackToBack{12, ExchangePolicy::Wait::Turnaround, 0, false};
  const CurrentGains g = tuning::ClampToWindow(wanted);
  host_.ShowGains(g);
  // The amplitude is read from the host's I-test box on every run, so a change there between tries
  // changes the step.
  const float amps = host_.StepAmps();
  if (!co_await Write(seq, g)) co_return false;
  if (!co_await seq.Exchange(kPolled, kFnWrite, reg::kCurrentStepAmplitude, AmpsToRaw(amps))) co_return false;
  std::vector<ExchangeResult> test;
  std::vector<Sequence::Request> startAndRead{
      {kFnWrite, reg::kCurrentStepCommand, 1, kBackToBack},
      {kFnRead, reg::kCurrentStepResponse, reg::kCurrentStepSamples, kBackToBack}};
  if (!co_await seq.ExchangeHeld(std::move(startAndRead), &test)) co_return false;
  // test.back() is the reply to the response read, the last request of the held pair.
  host_.StepRecorded(g, test.back());
  co_return true;
}

QCoro::Task<bool> CurrentAssistant::WriteBackAfterTrouble(CurrentGains good) {
  ToolScope& scope = host_.Scope();
  // Each gain read back after it, as a load does, so that what the drive holds is known.
  std::vector<RegisterWrite> writes{{ParameterId::kCurrentKp, reg::kCurrentKp, good.kp},
                                    {ParameterId::kCurrentKi, reg::kCurrentKi, good.ki}};
  const std::optional<WriteOutcome> outcome =
      co_await scope.Await(WriteDriveRegisters(scope.ctx().link, std::move(writes)));
  if (!outcome) co_return false;  // the window has gone
  // The running state is cleared directly rather than through SetRunning, and only while the
  // window still exists.
  busy_ = false;
  host_.SetAssistantRunning(false);
  if (outcome->ok()) {
    host_.ShowGains(good);
    Say(QStringLiteral("Stopped: the link failed. %1 were written back; the drive holds them (read back).")
            .arg(Gains(good)));
  } else {
    // When the write back fails, the outcome lines, joined with semicolons, tell what the drive
    // holds.
    Say(QStringLiteral("Stopped: the link failed and %1 could not be written back; the drive holds: %2.")
            .arg(Gains(good), WriteOutcomeLines(*outcome).join(QStringLiteral("; "))));
  }
  UpdateEnabled();
  co_return true;
}

void CurrentAssistant::Finished(const CurrentAction& a) {
  // pending_ now holds the final action; Apply and verify does nothing unless its step is
  // kMeasure.
  pending_ = a;
  host_.Chart()->SetPredicted({});
  SetWrappedText(view_.verdict, QStringLiteral("%1 %2. The drive holds %3 (not stored: Save to drive keeps them).")
                        .arg(OutcomeText(a.outcome), a.reason, Gains(a.gains)));
}

void CurrentAssistant::SetRunning(bool running) {
  // A new run clears any earlier stop request, so an Esc given during a previous step does not
  // stop this one.
  if (running) stopAsked_ = false;
  busy_ = running;
  host_.SetAssistantRunning(running);
  UpdateEnabled();
}

QCoro::Task<> CurrentAssistant::Suggest() {
  // Suggest also needs the opening gains to have been read (opened_).
  if (busy_ || host_.Occupied() || !opened_) co_return;
  ToolScope& scope = host_.Scope();
  Sequence seq(scope, [this] { SetRunning(false); });
  SetRunning(true);
  BusyOperation busyLamp = scope.Busy();
  ShowPanel();
  SetWrappedText(view_.verdict, {});
  host_.Chart()->SetPredicted({});

  // The step on screen when there is one, else one recorded now at the drive's gains.
  std::optional<CurrentAssistantHost::ShownStep> step = host_.StepShown();
  // A step with zero amplitude is treated as no step, and a new one is recorded.
  if (!step || step->amps == 0.0f) {
    if (host_.StepAmps() == 0.0f) {
      Say(QStringLiteral("Enter a step amplitude (I-test) first."));
      co_await scope.Show({QStringLiteral("Please enter the step amplitude (I-test) for the assistant's steps."),
                           text::kPromptTitle});
      co_return;
    }
    const CurrentGains g = host_.DriveGains();
    Say(QStringLiteral("No step on screen: recording one at %1.").arg(Gains(g)));
    if (!co_await RunStep(seq, g)) co_return;
    // The step is fetched again from the host, because StepRecorded has just put the new recording
    // on screen.
    step = host_.StepShown();
    if (!step) co_return;
  }
  const std::vector<float> opening = step->samples;
  const float amps = step->amps;
  // Each Suggest starts a fresh session from the step's own gains, replacing any earlier session
  // and its proposal.
  session_.emplace(step->gains, tuning::CurrentTarget{.overshootPct = Target()});
  shownProposal_.reset();
  CurrentAction a = session_->Begin(Measurement(opening, amps));
  ShowTries();
  // Row 0 of the service history is the opening step.
  RecordTry(0);
  shownSamples_ = opening;
  shownFigures_ = tuning::MeasureStep(Measurement(opening, amps).samples, amps, kSamplePeriodMs, kResolution);
  // When the session finishes at once there is nothing to verify: its gains are written, and the
  // verdict and model are shown.
  if (a.step == NextStep::kFinish) {
    if (!co_await Write(seq, a.gains)) co_return;
    Finished(a);
    if (session_->model()) SetWrappedText(view_.model, session_->model()->Describe());
    Say(QStringLiteral("No proposal: %1").arg(a.reason));
    co_return;
  }
  pending_ = a;
  shownProposal_ = session_->proposal();
  ShowProposal();
  Say(QStringLiteral("Proposed %1 for overshoot ≤ %2 %: Apply and verify to try them.")
          .arg(Gains(a.gains))
          .arg(Target()));
}

QCoro::Task<> CurrentAssistant::ApplyAndVerify() {
  if (busy_ || host_.Occupied() || !session_ || pending_.step != NextStep::kMeasure) co_return;
  ToolScope& scope = host_.Scope();
  Sequence seq(scope, [this] { SetRunning(false); });
  SetRunning(true);
  BusyOperation busyLamp = scope.Busy();
  ShowPanel();
  // The tried gains and the last good ones are taken before the step, because Measured changes the
  // session and `before` is what a failed step restores.
  const CurrentGains tried = pending_.gains;
  const CurrentGains before = session_->lastGood();
  const std::optional<tuning::CurrentProposal> proposal = session_->proposal();
  Say(QStringLiteral("Applying %1 and running the step…").arg(Gains(tried)));
  const auto life = scope.life();
  // life is taken before the awaits. If the step fails after the window has gone, nothing is
  // written back.
  if (!co_await RunStep(seq, tried)) {
    if (!life->gone) co_await WriteBackAfterTrouble(before);
    co_return;
  }
  if (stopAsked_) {
    // Stopped by the engineer: the step is on screen, unjudged; the gains before it go back.
    CurrentAction a = session_->Stop(QStringLiteral("stopped by the engineer"));
    if (!co_await Write(seq, a.gains)) co_return;
    Finished(a);
    Say(QStringLiteral("Stopped: %1 written back.").arg(Gains(a.gains)));
    co_return;
  }
  const auto shown = host_.StepShown();
  if (!shown) co_return;
  const tuning::CurrentMeasurement m = Measurement(shown->samples, shown->amps);
  CurrentAction a = session_->Measured(m);
  ShowTries();
  // The new measurement is the session's last row. For example, after the opening try and one
  // verify there are 2 rows, so the index is 1.
  RecordTry(static_cast<int>(session_->tries().rows().size()) - 1);

  // Predicted against measured: the prediction stays drawn over the new recording.
  const tuning::StepFigures f = tuning::MeasureStep(m.samples, m.amplitude, kSamplePeriodMs, kResolution);
  // Column 2 of the proposal table receives the tried kp and ki and the measured rise, overshoot
  // and settling, in rows 0 to 4.
  const auto set = [&](int row, const QString& text) { proposal_->setItem(row, 2, new QTableWidgetItem(text)); };
  set(0, QString::number(tried.kp));
  set(1, QString::number(tried.ki));
  set(2, tuning::FigureText(f.riseMs, 3, "ms"));
  set(3, tuning::FigureText(f.overshootPct, 1, "%"));
  set(4, tuning::FigureText(f.settlingMs, 3, "ms"));
  QString error;
  // A prediction error is given only when the tried gains are the drawn proposal's; otherwise
  // error stays empty.
  if (proposal && proposal->proposed.gains == tried) {
    host_.Chart()->SetPredicted(Floats(proposal->proposed.curve));
    error = QStringLiteral("Prediction error %1 % of the step.")
                .arg(tuning::PredictionErrorPct(proposal->proposed.curve, m.samples, m.amplitude), 0, 'f', 1);
  }

  ShowTries();
  if (a.step == NextStep::kFinish) {
    // When the session ends on gains other than those tried, those gains are written; otherwise
    // the tried gains stay and are only shown.
    if (!(a.gains == tried)) {
      // Worse, or ringing: the previous gains go back at once.
      if (!co_await Write(seq, a.gains)) co_return;
    } else {
      host_.ShowGains(a.gains);
    }
    Finished(a);
    RecordTuned(a.gains);
    // Finished cleared the predicted curve, so it is drawn again whenever there was a prediction.
    if (!error.isEmpty()) host_.Chart()->SetPredicted(Floats(proposal->proposed.curve));
    // The prediction error is prefixed to the verdict that Finished wrote.
    SetWrappedText(view_.verdict, error + QLatin1Char(' ') + view_.verdict->text());
    Say(a.gains == tried ? QStringLiteral("Verified %1.").arg(Gains(tried))
                         : QStringLiteral("%1 written back: %2").arg(Gains(a.gains), a.reason));
    co_return;
  }
  // Not finished: the tried gains are kept and the session's next action becomes pending, so Apply
  // and verify can run again.
  host_.ShowGains(tried);
  RecordTuned(tried);
  pending_ = a;
  SetWrappedText(view_.verdict, error + QStringLiteral(" Kept %1. Next proposal %2: Apply and verify again to try it.")
                                .arg(Gains(tried), Gains(a.gains)));
  Say(QStringLiteral("Verified %1.").arg(Gains(tried)));
}

QCoro::Task<> CurrentAssistant::Revert() {
  if (busy_ || host_.Occupied() || !opened_) co_return;
  ToolScope& scope = host_.Scope();
  Sequence seq(scope, [this] { SetRunning(false); });
  SetRunning(true);
  BusyOperation busyLamp = scope.Busy();
  // The opening gains are written first, then both registers are read back one at a time.
  if (!co_await Write(seq, openingGains_)) co_return;
  // Read back: what the drive holds, not what was sent.
  CurrentGains held;
  std::optional<ExchangeResult> r;
  if (!co_await seq.Exchange(kFnRead, reg::kCurrentKp, 1, &r)) co_return;
  // Each gain is taken as the first register of a one-register reply, read as unsigned.
  held.kp = r->firstRegisterUnsigned();
  if (!co_await seq.Exchange(kFnRead, reg::kCurrentKi, 1, &r)) co_return;
  held.ki = r->firstRegisterUnsigned();
  host_.ShowGains(held);
  RecordTuned(held);
  host_.Chart()->SetPredicted({});
  pending_ = {};
  Say(QStringLiteral("Reverted: the drive holds %1 (read back).").arg(Gains(held)));
}

QCoro::Task<> CurrentAssistant::ReturnTo(int row) {
  if (busy_ || host_.Occupied() || !session_) co_return;
  // Rows outside the session's tries table are ignored.
  if (row < 0 || row >= static_cast<int>(session_->tries().rows().size())) co_return;
  ToolScope& scope = host_.Scope();
  Sequence seq(scope, [this] { SetRunning(false); });
  SetRunning(true);
  BusyOperation busyLamp = scope.Busy();
  const CurrentGains g = session_->GainsOfTry(row);
  if (!co_await Write(seq, g)) co_return;
  RecordTuned(g);
  Say(QStringLiteral("Try %1's gains written: the drive holds %2.").arg(row).arg(Gains(g)));
}

QCoro::Task<> CurrentAssistant::Save() {
  // Save uses no Sequence and no SetRunning: busy_ is set directly, and the host is not told that
  // the assistant runs.
  if (busy_ || host_.Occupied()) co_return;
  ToolScope& scope = host_.Scope();
  const auto life = scope.life();
  busy_ = true;
  UpdateEnabled();
  if (!co_await scope.Await(SaveToDrive(scope.ctx()))) co_return;
  // The window may have closed during the save; life->gone stops any further use of it.
  if (life->gone) co_return;
  busy_ = false;
  UpdateEnabled();
  // The message names DriveGains, the gains the window last wrote.
  Say(QStringLiteral("Save to drive sent: the drive stores %1.").arg(Gains(host_.DriveGains())));
}

}  // namespace kelvara
