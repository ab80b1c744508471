#include "tuning/current_session.h"

#include <algorithm>
#include <cmath>

namespace kelvara::tuning {

namespace {

// A step model is fitted to at most this many of the latest steps: enough to separate the
// unknowns, few enough to follow a drive that warms up.
constexpr std::size_t kStepsFitted = 4;
// A steady error beyond this (% of the step) means the loop has too little integral.
constexpr double kSteadyErrorPct = 2.0;
// A prediction off by more than this (RMS, % of the step) does not count as foreseen.
constexpr double kForeseenPct = 15.0;

CurrentStep StepOf(const CurrentMeasurement& m, const CurrentGains& g) {
  return {g, m.samples, m.amplitude, m.samplePeriodMs, m.resolution};
}

}  // namespace

bool StepOscillates(const std::vector<double>& y, double amplitude) {
  const std::size_t n = y.size();
  if (n < 40 || amplitude == 0) return false;
  for (double v : y)
    if (v >= 32767.0 / 24.576 * 0.999 || v <= -32768.0 / 24.576 * 0.999) return true;
  // The second half: crossings of its mean, and its swing against the first half's.
  double mean = 0;
  for (std::size_t k = n / 2; k < n; ++k) mean += y[k];
  mean /= static_cast<double>(n - n / 2);
  int crossings = 0;
  for (std::size_t k = n / 2 + 1; k < n; ++k)
    if ((y[k] - mean) * (y[k - 1] - mean) < 0) ++crossings;
  auto swing = [&](std::size_t from, std::size_t to) {
    double lo = y[from], hi = y[from];
    for (std::size_t k = from; k < to; ++k) lo = std::min(lo, y[k]), hi = std::max(hi, y[k]);
    return hi - lo;
  };
  const double late = swing(3 * n / 4, n), middle = swing(n / 4, n / 2);
  return crossings >= 6 && late > 0.1 * std::abs(amplitude) && late >= 0.7 * middle;
}

CurrentTuningSession::CurrentTuningSession(CurrentGains opening, CurrentTarget target, int maxCycles)
    : opening_(ClampToWindow(opening)), target_(target), maxCycles_(maxCycles), lastGood_(opening_) {}

std::optional<double> CurrentTuningSession::Score(const CurrentMeasurement& m) const {
  const StepFigures f = MeasureStep(m.samples, m.amplitude, m.samplePeriodMs, m.resolution);
  if (!f.overshootPct) return std::nullopt;
  // The target's measure: how soon the response settles, made worse by its overshoot (at the
  // target, twice as bad), overshoot beyond the target counting heavily. A sample that noise
  // turned to the next raw unit would move the settling time by milliseconds and the
  // overshoot by a quantum: both are taken from the response averaged over three samples,
  // which such a sample moves by a third of a quantum. What error the tail keeps breaks ties.
  std::vector<double> smooth(m.samples.size());
  for (std::size_t k = 0; k < m.samples.size(); ++k) {
    const std::size_t a = k == 0 ? 0 : k - 1, b = std::min(k + 1, m.samples.size() - 1);
    smooth[k] = (m.samples[a] + m.samples[k] + m.samples[b]) / 3.0;
  }
  const StepFigures s = MeasureStep(smooth, m.amplitude, m.samplePeriodMs, m.resolution);
  // A response that settles short of the step (too weak an integral) has not reached it.
  const double recordingMs = static_cast<double>(m.samples.size()) * m.samplePeriodMs;
  const double shortfall = std::abs(f.steadyErrorPct.value_or(100));
  double score = s.settlingMs && shortfall <= kSteadyErrorPct ? *s.settlingMs : recordingMs + shortfall;
  score *= 1 + std::max(0.0, s.overshootPct.value_or(0)) / target_.overshootPct;
  score += 0.1 * TimeWeightedErrorMs2(m.samples, m.amplitude, m.samplePeriodMs);
  const double quantumPct = std::abs(m.resolution / m.amplitude) * 100.0;
  if (*f.overshootPct > target_.overshootPct + quantumPct) score += 1e3 + 10 * (*f.overshootPct - target_.overshootPct);
  return score;
}

bool CurrentTuningSession::TargetMet(const StepFigures& f) const {
  return f.overshootPct && *f.overshootPct <= target_.overshootPct && f.settlingMs &&
         std::abs(f.steadyErrorPct.value_or(100)) <= kSteadyErrorPct;
}

int CurrentTuningSession::AddRow(const CurrentMeasurement& m, const CurrentGains& g, const QString& kind,
                                 const CurrentPrediction* predicted) {
  const StepFigures f = MeasureStep(m.samples, m.amplitude, m.samplePeriodMs, m.resolution);
  TryRow row;
  row.kind = kind;
  row.gains = {{QStringLiteral("Kp"), g.kp}, {QStringLiteral("Ki"), g.ki}};
  const StepFigures* p = predicted ? &predicted->figures : nullptr;
  row.figures = {
      {QStringLiteral("rise"), QStringLiteral("ms"), f.riseMs, p ? p->riseMs : std::nullopt},
      {QStringLiteral("overshoot"), QStringLiteral("%"), f.overshootPct, p ? p->overshootPct : std::nullopt},
      {QStringLiteral("settling"), QStringLiteral("ms"), f.settlingMs, p ? p->settlingMs : std::nullopt},
  };
  if (predicted) row.predictionErrorPct = PredictionErrorPct(predicted->curve, m.samples, m.amplitude);
  if (!m.fault && !StepOscillates(m.samples, m.amplitude)) row.score = Score(m);
  rowGains_.push_back(g);
  return tries_.Add(std::move(row));
}

CurrentGains CurrentTuningSession::GainsOfTry(int row) const {
  if (row < 0 || row >= static_cast<int>(rowGains_.size())) return lastGood_;
  return rowGains_[static_cast<std::size_t>(row)];
}

CurrentAction CurrentTuningSession::Begin(const CurrentMeasurement& m) {
  steps_.push_back(StepOf(m, opening_));
  const int row = AddRow(m, opening_, QStringLiteral("opening"), nullptr);
  const StepFigures f = MeasureStep(m.samples, m.amplitude, m.samplePeriodMs, m.resolution);
  lastGoodFigures_ = f;
  lastGoodOffPct_ = SettledOffPct(m.samples, m.amplitude);
  lastGoodScore_ = openingScore_ = tries_.rows()[static_cast<std::size_t>(row)].score;
  if (openingScore_) tries_.MarkKept(row);
  return Next();
}

CurrentAction CurrentTuningSession::Measured(const CurrentMeasurement& m) {
  if (finished_ || pending_.step != NextStep::kMeasure) return Finish(QStringLiteral("no step was asked for"), true);
  const CurrentGains g = pending_.gains;
  const bool bad = m.fault || StepOscillates(m.samples, m.amplitude);
  ++cycles_;
  if (!m.fault) steps_.push_back(StepOf(m, g));
  const CurrentPrediction* predicted =
      proposal_ && proposal_->proposed.gains == g ? &proposal_->proposed : nullptr;
  const int row = AddRow(m, g, QStringLiteral("proposal"), predicted);
  if (predicted) lastPredictionError_ = tries_.rows()[static_cast<std::size_t>(row)].predictionErrorPct;
  if (bad) {
    tries_.SetVerdict(row, QStringLiteral("reverted"));
    return Finish(m.fault ? QStringLiteral("the drive tripped with %1: %2 written back")
                                .arg(GainsText(g), GainsText(lastGood_))
                          : QStringLiteral("the response with %1 oscillates: %2 written back")
                                .arg(GainsText(g), GainsText(lastGood_)),
                  true);
  }
  const StepFigures f = MeasureStep(m.samples, m.amplitude, m.samplePeriodMs, m.resolution);
  const std::optional<double> score = Score(m);
  if (!score || (lastGoodScore_ && *score > *lastGoodScore_ * 1.1)) {
    tries_.SetVerdict(row, QStringLiteral("worse than before: reverted"));
    return Finish(QStringLiteral("the response with %1 is worse than with %2 (overshoot %3, settling %4): %2 written back")
                      .arg(GainsText(g), GainsText(lastGood_), FigureText(f.overshootPct, 1, "%"),
                           FigureText(f.settlingMs, 2, "ms")),
                  true);
  }
  tries_.SetVerdict(row, QStringLiteral("kept"));
  tries_.MarkKept(row);
  lastGood_ = g;
  lastGoodScore_ = score;
  lastGoodFigures_ = f;
  lastGoodOffPct_ = SettledOffPct(m.samples, m.amplitude);
  return Next();
}

CurrentAction CurrentTuningSession::Stop(const QString& reason) { return Finish(reason, true); }

CurrentAction CurrentTuningSession::Next() {
  // The latest steps, each at other gains: together they tell the winding's pole from the
  // integral's effect where one step cannot.
  const std::vector<CurrentStep> recent(steps_.end() - static_cast<long>(std::min(steps_.size(), kStepsFitted)),
                                        steps_.end());
  const CurrentIdentification id = IdentifyCurrentLoop(recent);
  if (!id.model) return Finish(QStringLiteral("the winding cannot be identified: %1").arg(id.problem), true);
  model_ = id.model;
  const CurrentStep& last = steps_.back();
  proposal_ = ProposeCurrentGains(*model_, lastGood_, target_, last.amplitude, last.samples.size(), last.resolution,
                                  lastGoodOffPct_);
  if (cycles_ >= maxCycles_) return Finish(QStringLiteral("the cycle budget (%1) is used up").arg(maxCycles_), false);
  const CurrentGains next = ClampToWindow(proposal_->proposed.gains);
  const bool met = TargetMet(lastGoodFigures_);
  const double measured = lastGoodFigures_.settlingMs.value_or(1e9);
  const double predicted = proposal_->proposed.figures.settlingMs.value_or(1e9);
  if (next == lastGood_) {
    return Finish(met ? QStringLiteral("target met") : QStringLiteral("no better gains within the margins"), false);
  }
  // Met, and the model promises too little more to be worth another step: neither a faster
  // settling nor much less error left in the tail (an integral short of the pole's).
  const double period = last.samplePeriodMs;
  const double tailNow = TimeWeightedErrorMs2(proposal_->now.curve, last.amplitude, period);
  const double tailNext = TimeWeightedErrorMs2(proposal_->proposed.curve, last.amplitude, period);
  // A step the model foresaw badly is no ground to stop on while it still proposes a change.
  const bool foreseen = !lastPredictionError_ || *lastPredictionError_ <= kForeseenPct;
  // While the steps cannot place the pole, a met target still takes the step that moves the
  // integral's zero off it to the safe side.
  if (met && foreseen && model_->poleKnown && !proposal_->kiGuessed && predicted > 0.9 * measured - period &&
      tailNext > 0.7 * tailNow) {
    return Finish(QStringLiteral("target met"), false);
  }
  pending_ = {};
  pending_.step = NextStep::kMeasure;
  pending_.gains = next;
  pending_.announce = QStringLiteral("Cycle %1 of %2: step with %3, predicted overshoot %4, settling %5")
                          .arg(cycles_ + 1)
                          .arg(maxCycles_)
                          .arg(GainsText(next), FigureText(proposal_->proposed.figures.overshootPct, 1, "%"),
                               FigureText(proposal_->proposed.figures.settlingMs, 2, "ms"));
  if (proposal_->kiGuessed) pending_.announce += QStringLiteral(" (Ki switched on to learn what it does)");
  return pending_;
}

CurrentAction CurrentTuningSession::Finish(const QString& reason, bool revert) {
  finished_ = true;
  CurrentAction a;
  a.step = NextStep::kFinish;
  a.gains = lastGood_;
  a.reason = reason;
  if (revert && lastGood_ == opening_) {
    a.outcome = Outcome::kFailed;  // back where it started: the tuning failed
  } else if (TargetMet(lastGoodFigures_) && lastGoodScore_) {
    a.outcome = Outcome::kTargetMet;
  } else if (lastGoodScore_ && (!openingScore_ || *lastGoodScore_ < *openingScore_) && !(lastGood_ == opening_)) {
    a.outcome = Outcome::kImproved;
  } else {
    a.outcome = Outcome::kFailed;
  }
  pending_ = a;
  return a;
}

}  // namespace kelvara::tuning
