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
#include "drive/registers.h"
#include "trace/current_units.h"
#include "tuning/step_response.h"
#include "windows/current/current_chart.h"
#include "windows/tuning/tries_view.h"

namespace kelvara {

using tuning::CurrentAction;
using tuning::CurrentGains;
using tuning::NextStep;

namespace {

constexpr double kDefaultOvershootPct = 5;
// The step test samples every 50 us; the drive's current is read in 1/24.576 A.
constexpr double kSamplePeriodMs = 0.05;
constexpr double kResolution = 1.0 / 24.576;

QString Gains(const CurrentGains& g) { return tuning::GainsText(g); }

std::vector<float> Floats(const std::vector<double>& v) { return {v.begin(), v.end()}; }

QString OutcomeText(tuning::Outcome o) {
  switch (o) {
    case tuning::Outcome::kTargetMet: return QStringLiteral("Target met.");
    case tuning::Outcome::kImproved: return QStringLiteral("Better than the opening gains; target not met.");
    case tuning::Outcome::kFailed: return QStringLiteral("No better gains found.");
    default: return {};
  }
}

}  // namespace

CurrentAssistant::CurrentAssistant(QWidget* window, CurrentAssistantHost& host, int rowY)
    : QObject(window), host_(host) {
  setObjectName(QStringLiteral("CurrentAssistant"));
  auto* caption = new QLabel(QStringLiteral("Target overshoot (%):"), window);
  caption->setObjectName(QStringLiteral("AssistTargetLabel"));
  caption->setGeometry(TwipsRect(120, rowY + 30, 1560, 300));
  caption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  target_ = new QLineEdit(QString::number(kDefaultOvershootPct), window);
  target_->setObjectName(QStringLiteral("AssistTarget"));
  target_->setGeometry(TwipsRect(1740, rowY + 30, 600, 300));
  target_->setValidator(new NumberBoxValidator(target_));
  caption->setBuddy(target_);
  KeepLabelFitting(caption);
  FitBoxFont(target_, QStringLiteral("99.9"));

  auto button = [&](const char* name, const QString& text, QRect at) {
    auto* b = new QPushButton(text, window);
    b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(TwipsRect(at.x(), at.y(), at.width(), at.height()));
    b->setEnabled(false);
    FitButtonFont(b);
    return b;
  };
  apply_ = button("AssistApply", QStringLiteral("Apply and verify"), {2460, rowY, 1560, 360});
  revert_ = button("AssistRevert", QStringLiteral("Revert"), {4080, rowY, 960, 360});
  suggest_ = button("AssistSuggest", QStringLiteral("Suggest…"), {5160, rowY, 1335, 360});
  apply_->setToolTip(QStringLiteral("Write the proposed gains, run the step and compare it with the prediction"));
  revert_->setToolTip(QStringLiteral("Write back the gains the window opened with"));
  suggest_->setToolTip(QStringLiteral("Identify the winding from the step and propose gains for the target"));
  connect(suggest_, &QPushButton::clicked, this, [this] { Suggest(); });
  connect(apply_, &QPushButton::clicked, this, [this] { ApplyAndVerify(); });
  connect(revert_, &QPushButton::clicked, this, [this] { Revert(); });
  BuildPanel(window);
}

void CurrentAssistant::BuildPanel(QWidget* window) {
  // Apart from the window, whose places are fixed: the proposal and the tries need room.
  panel_ = new QWidget(window, Qt::Tool);
  panel_->setObjectName(QStringLiteral("CurrentAssistantPanel"));
  panel_->setWindowTitle(QStringLiteral("Current Tuning – Assistant"));
  auto* layout = new QVBoxLayout(panel_);
  progress_ = new QLabel(panel_);
  progress_->setObjectName(QStringLiteral("AssistProgress"));
  progress_->setWordWrap(true);
  model_ = new QLabel(panel_);
  model_->setObjectName(QStringLiteral("AssistModel"));
  model_->setWordWrap(true);
  proposal_ = new QTableWidget(5, 3, panel_);
  proposal_->setObjectName(QStringLiteral("AssistProposal"));
  proposal_->setHorizontalHeaderLabels(
      {QStringLiteral("now"), QStringLiteral("proposed / predicted"), QStringLiteral("verified")});
  proposal_->setVerticalHeaderLabels({QStringLiteral("Kp"), QStringLiteral("Ki"), QStringLiteral("rise"),
                                      QStringLiteral("overshoot"), QStringLiteral("settling")});
  proposal_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  proposal_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  verdict_ = new QLabel(panel_);
  verdict_->setObjectName(QStringLiteral("AssistVerdict"));
  verdict_->setWordWrap(true);
  tries_ = new TriesView(panel_);
  tries_->SetOnPick([this](int row) { ReturnTo(row); });
  save_ = new QPushButton(QStringLiteral("Save to drive…"), panel_);
  save_->setObjectName(QStringLiteral("AssistSave"));
  save_->setToolTip(QStringLiteral("Store the gains now in the drive in its memory (the assistant never does)"));
  save_->setEnabled(false);
  connect(save_, &QPushButton::clicked, this, [this] { Save(); });
  layout->addWidget(progress_);
  layout->addWidget(model_);
  layout->addWidget(proposal_);
  layout->addWidget(verdict_);
  layout->addWidget(new QLabel(QStringLiteral("Tries (click a line to return to its gains):"), panel_));
  layout->addWidget(tries_, 1);
  layout->addWidget(save_);
  panel_->resize(Twips(7800), Twips(6600));
}

void CurrentAssistant::Opened(CurrentGains gains) {
  openingGains_ = gains;
  opened_ = true;
  UpdateEnabled();
}

void CurrentAssistant::UpdateEnabled() {
  const bool free = opened_ && !busy_ && !host_.Occupied();
  suggest_->setEnabled(free);
  revert_->setEnabled(free);
  apply_->setEnabled(free && session_ && pending_.step == NextStep::kMeasure);
  save_->setEnabled(free && session_.has_value());
}

const tuning::TriesTable* CurrentAssistant::Tries() const { return session_ ? &session_->tries() : nullptr; }

void CurrentAssistant::ShowPanel() {
  panel_->show();
  panel_->raise();
}

void CurrentAssistant::Say(const QString& text) { progress_->setText(text); }

double CurrentAssistant::Target() const {
  bool ok = false;
  const double v = target_->text().toDouble(&ok);
  return ok && v >= 0 ? v : kDefaultOvershootPct;
}

tuning::CurrentMeasurement CurrentAssistant::Measurement(const std::vector<float>& samples, float amps) const {
  tuning::CurrentMeasurement m;
  m.samples.assign(samples.begin(), samples.end());
  m.amplitude = amps;
  m.samplePeriodMs = kSamplePeriodMs;
  m.resolution = kResolution;
  return m;
}

void CurrentAssistant::ShowTries() {
  if (session_) tries_->ShowTries(session_->tries());
}

void CurrentAssistant::ShowProposal() {
  const auto set = [&](int row, int col, const QString& text) {
    proposal_->setItem(row, col, new QTableWidgetItem(text));
  };
  for (int r = 0; r < 5; ++r)
    for (int c = 0; c < 3; ++c) set(r, c, QString());
  if (session_ && session_->model()) model_->setText(session_->model()->Describe());
  if (!shownProposal_) return;
  const tuning::CurrentProposal& p = *shownProposal_;
  const auto column = [&](int col, const CurrentGains& g, const tuning::StepFigures& f) {
    set(0, col, QString::number(g.kp));
    set(1, col, QString::number(g.ki));
    set(2, col, tuning::FigureText(f.riseMs, 3, "ms"));
    set(3, col, tuning::FigureText(f.overshootPct, 1, "%"));
    set(4, col, tuning::FigureText(f.settlingMs, 3, "ms"));
  };
  column(0, p.now.gains, shownFigures_);
  column(1, p.proposed.gains, p.proposed.figures);
  host_.Chart()->SetPredicted(Floats(p.proposed.curve));
}

QCoro::Task<bool> CurrentAssistant::Write(Sequence& seq, CurrentGains wanted) {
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
  const float amps = host_.StepAmps();
  if (!co_await Write(seq, g)) co_return false;
  if (!co_await seq.Exchange(kPolled, kFnWrite, reg::kCurrentStepAmplitude, AmpsToRaw(amps))) co_return false;
  std::vector<ExchangeResult> test;
  std::vector<Sequence::Request> startAndRead{
      {kFnWrite, reg::kCurrentStepCommand, 1, kBackToBack},
      {kFnRead, reg::kCurrentStepResponse, reg::kCurrentStepSamples, kBackToBack}};
  if (!co_await seq.ExchangeHeld(std::move(startAndRead), &test)) co_return false;
  host_.StepRecorded(g, test.back());
  co_return true;
}

QCoro::Task<bool> CurrentAssistant::WriteBackAfterTrouble(CurrentGains good) {
  ToolScope& scope = host_.Scope();
  const std::shared_ptr<const SequenceSteps::Life> life = scope.life();
  bool written = true;
  const std::array<std::pair<int, int>, 2> writes{{{reg::kCurrentKp, good.kp}, {reg::kCurrentKi, good.ki}}};
  for (std::size_t i = 0; i < writes.size(); ++i) {
    std::optional<ExchangeResult> r;
    if (!co_await scope.Exchange(ExchangePolicy::Guarded(), kFnWrite, static_cast<float>(writes[i].first),
                                 static_cast<float>(writes[i].second), &r)) {
      co_return false;
    }
    written = written && r.has_value();
  }
  if (life->gone) co_return false;
  busy_ = false;
  host_.SetAssistantRunning(false);
  if (written) {
    host_.ShowGains(good);
    Say(QStringLiteral("Stopped: the link failed. %1 were written back; the drive holds them.").arg(Gains(good)));
  } else {
    Say(QStringLiteral("Stopped: the link failed and %1 could not be written back: the drive holds the gains of "
                       "the last step (%2) or these.")
            .arg(Gains(good), Gains(host_.DriveGains())));
  }
  UpdateEnabled();
  co_return true;
}

void CurrentAssistant::Finished(const CurrentAction& a) {
  pending_ = a;
  host_.Chart()->SetPredicted({});
  verdict_->setText(QStringLiteral("%1 %2. The drive holds %3 (not stored: Save to drive keeps them).")
                        .arg(OutcomeText(a.outcome), a.reason, Gains(a.gains)));
}

QCoro::Task<> CurrentAssistant::Suggest() {
  if (busy_ || host_.Occupied() || !opened_) co_return;
  ToolScope& scope = host_.Scope();
  Sequence seq(scope, [this] {
    busy_ = false;
    host_.SetAssistantRunning(false);
    UpdateEnabled();
  });
  busy_ = true;
  host_.SetAssistantRunning(true);
  UpdateEnabled();
  BusyOperation busyLamp = scope.Busy();
  ShowPanel();
  verdict_->clear();
  host_.Chart()->SetPredicted({});

  // The step on screen when there is one, else one recorded now at the drive's gains.
  std::optional<CurrentAssistantHost::ShownStep> step = host_.StepShown();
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
    step = host_.StepShown();
    if (!step) co_return;
  }
  const std::vector<float> opening = step->samples;
  const float amps = step->amps;
  session_.emplace(step->gains, tuning::CurrentTarget{.overshootPct = Target()});
  shownProposal_.reset();
  CurrentAction a = session_->Begin(Measurement(opening, amps));
  ShowTries();
  shownSamples_ = opening;
  shownFigures_ = tuning::MeasureStep(Measurement(opening, amps).samples, amps, kSamplePeriodMs, kResolution);
  if (a.step == NextStep::kFinish) {
    if (!co_await Write(seq, a.gains)) co_return;
    Finished(a);
    if (session_->model()) model_->setText(session_->model()->Describe());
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
  Sequence seq(scope, [this] {
    busy_ = false;
    host_.SetAssistantRunning(false);
    UpdateEnabled();
  });
  busy_ = true;
  host_.SetAssistantRunning(true);
  UpdateEnabled();
  BusyOperation busyLamp = scope.Busy();
  ShowPanel();
  const CurrentGains tried = pending_.gains;
  const CurrentGains before = session_->lastGood();
  const std::optional<tuning::CurrentProposal> proposal = session_->proposal();
  Say(QStringLiteral("Applying %1 and running the step…").arg(Gains(tried)));
  const auto life = scope.life();
  if (!co_await RunStep(seq, tried)) {
    if (!life->gone) co_await WriteBackAfterTrouble(before);
    co_return;
  }
  const auto shown = host_.StepShown();
  if (!shown) co_return;
  const tuning::CurrentMeasurement m = Measurement(shown->samples, shown->amps);
  CurrentAction a = session_->Measured(m);
  ShowTries();

  // Predicted against measured: the prediction stays drawn over the new recording.
  const tuning::StepFigures f = tuning::MeasureStep(m.samples, m.amplitude, kSamplePeriodMs, kResolution);
  const auto set = [&](int row, const QString& text) { proposal_->setItem(row, 2, new QTableWidgetItem(text)); };
  set(0, QString::number(tried.kp));
  set(1, QString::number(tried.ki));
  set(2, tuning::FigureText(f.riseMs, 3, "ms"));
  set(3, tuning::FigureText(f.overshootPct, 1, "%"));
  set(4, tuning::FigureText(f.settlingMs, 3, "ms"));
  QString error;
  if (proposal && proposal->proposed.gains == tried) {
    host_.Chart()->SetPredicted(Floats(proposal->proposed.curve));
    error = QStringLiteral("Prediction error %1 % of the step.")
                .arg(tuning::PredictionErrorPct(proposal->proposed.curve, m.samples, m.amplitude), 0, 'f', 1);
  }

  ShowTries();
  if (a.step == NextStep::kFinish) {
    if (!(a.gains == tried)) {
      // Worse, or ringing: the previous gains go back at once.
      if (!co_await Write(seq, a.gains)) co_return;
    } else {
      host_.ShowGains(a.gains);
    }
    Finished(a);
    if (!error.isEmpty()) host_.Chart()->SetPredicted(Floats(proposal->proposed.curve));
    verdict_->setText(error + QLatin1Char(' ') + verdict_->text());
    Say(a.gains == tried ? QStringLiteral("Verified %1.").arg(Gains(tried))
                         : QStringLiteral("%1 written back: %2").arg(Gains(a.gains), a.reason));
    co_return;
  }
  host_.ShowGains(tried);
  pending_ = a;
  verdict_->setText(error + QStringLiteral(" Kept %1. Next proposal %2: Apply and verify again to try it.")
                                .arg(Gains(tried), Gains(a.gains)));
  Say(QStringLiteral("Verified %1.").arg(Gains(tried)));
}

QCoro::Task<> CurrentAssistant::Revert() {
  if (busy_ || host_.Occupied() || !opened_) co_return;
  ToolScope& scope = host_.Scope();
  Sequence seq(scope, [this] {
    busy_ = false;
    host_.SetAssistantRunning(false);
    UpdateEnabled();
  });
  busy_ = true;
  host_.SetAssistantRunning(true);
  UpdateEnabled();
  BusyOperation busyLamp = scope.Busy();
  if (!co_await Write(seq, openingGains_)) co_return;
  // Read back: what the drive holds, not what was sent.
  CurrentGains held;
  std::optional<ExchangeResult> r;
  if (!co_await seq.Exchange(kFnRead, reg::kCurrentKp, 1, &r)) co_return;
  held.kp = r->firstRegisterUnsigned();
  if (!co_await seq.Exchange(kFnRead, reg::kCurrentKi, 1, &r)) co_return;
  held.ki = r->firstRegisterUnsigned();
  host_.ShowGains(held);
  host_.Chart()->SetPredicted({});
  pending_ = {};
  Say(QStringLiteral("Reverted: the drive holds %1 (read back).").arg(Gains(held)));
}

QCoro::Task<> CurrentAssistant::ReturnTo(int row) {
  if (busy_ || host_.Occupied() || !session_) co_return;
  if (row < 0 || row >= static_cast<int>(session_->tries().rows().size())) co_return;
  ToolScope& scope = host_.Scope();
  Sequence seq(scope, [this] {
    busy_ = false;
    host_.SetAssistantRunning(false);
    UpdateEnabled();
  });
  busy_ = true;
  host_.SetAssistantRunning(true);
  UpdateEnabled();
  BusyOperation busyLamp = scope.Busy();
  const CurrentGains g = session_->GainsOfTry(row);
  if (!co_await Write(seq, g)) co_return;
  Say(QStringLiteral("Try %1's gains written: the drive holds %2.").arg(row).arg(Gains(g)));
}

QCoro::Task<> CurrentAssistant::Save() {
  if (busy_ || host_.Occupied()) co_return;
  ToolScope& scope = host_.Scope();
  const auto life = scope.life();
  busy_ = true;
  UpdateEnabled();
  if (!co_await scope.Await(SaveToDrive(scope.ctx()))) co_return;
  if (life->gone) co_return;
  busy_ = false;
  UpdateEnabled();
  Say(QStringLiteral("Save to drive sent: the drive stores %1.").arg(Gains(host_.DriveGains())));
}

}  // namespace kelvara
