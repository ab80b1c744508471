#include "tuning/position_session.h"

#include <algorithm>
#include <cmath>

#include "tuning/step_response.h"

namespace kelvara::tuning {

namespace {

constexpr double kNearLimit = 0.8;  // of register 18
constexpr std::size_t kHeldSamples = 4;

double DwellMs(const MoveCapture& c) { return c.profile.dwellTicks * kTickMs; }

MoveFigures FiguresOf(const MoveCapture& c, const PositionTarget& t) {
  return MeasureMove(c.error, c.reference, c.current, c.samplePeriodMs, t.settleBandCounts);
}

// The current held at its limit: a run of samples at the capture's peak while the following
// error keeps growing (a loop in control holds its error; a saturated one loses it).
bool CurrentHeldAtLimit(const MoveCapture& c, const PositionTarget& t) {
  const std::size_t n = std::min(c.current.size(), c.error.size());
  double peak = 0;
  for (std::size_t k = 0; k < n; ++k) peak = std::max(peak, std::abs(c.current[k]));
  if (peak <= 0) return false;
  const double level = t.currentLimitMilliamps > 0 ? 0.98 * t.currentLimitMilliamps
                                                    : peak - std::max(0.005 * peak, 2000.0 / 24.576 * 1.0);
  std::size_t run = 0;
  for (std::size_t k = 0; k < n; ++k) {
    if (std::abs(c.current[k]) >= level) {
      ++run;
      if (run >= kHeldSamples) {
        const std::size_t from = k + 1 - run;
        const double grown = std::abs(c.error[k]) - std::abs(c.error[from]);
        bool rising = true;
        for (std::size_t j = from + 1; j <= k; ++j) rising = rising && std::abs(c.error[j]) >= std::abs(c.error[j - 1]);
        if (t.currentLimitMilliamps > 0 || (rising && grown > 5)) return true;
      }
    } else {
      run = 0;
    }
  }
  return false;
}

// Half-cycles of the error at standstill after the first move: their peaks growing.
bool OscillationGrows(const MoveCapture& c, const PositionTarget& t) {
  const std::size_t n = std::min(c.error.size(), c.reference.size());
  std::size_t k = 1;
  while (k < n && c.reference[k] == c.reference[k - 1]) ++k;  // before the move
  while (k < n && c.reference[k] != c.reference[k - 1]) ++k;  // the move
  std::vector<double> peaks;
  double peak = 0, sign = 0;
  for (; k < n && c.reference[k] == c.reference[k - 1]; ++k) {
    const double e = c.error[k];
    const double s = e > 0 ? 1 : e < 0 ? -1 : 0;
    if (s != 0 && s != sign) {
      if (sign != 0) peaks.push_back(peak);
      sign = s;
      peak = 0;
    }
    peak = std::max(peak, std::abs(e));
  }
  if (peaks.size() < 3) return false;
  const std::size_t m = peaks.size();
  return peaks[m - 1] > peaks[m - 2] && peaks[m - 2] > peaks[m - 3] && peaks[m - 1] > 2 * t.settleBandCounts;
}

}  // namespace

std::optional<QString> MoveTrouble(const MoveCapture& c, const PositionTarget& t) {
  if (c.fault) return QStringLiteral("the drive recorded an error during the move");
  double peak = 0;
  for (double e : c.error) peak = std::max(peak, std::abs(e));
  if (c.followingErrorLimit > 0 && peak >= kNearLimit * c.followingErrorLimit) {
    return QStringLiteral("the following error reached %1 counts, near the limit of %2 (register 18)")
        .arg(peak)
        .arg(c.followingErrorLimit);
  }
  if (CurrentHeldAtLimit(c, t)) return QStringLiteral("the current stayed at its limit while the following error grew");
  if (OscillationGrows(c, t)) return QStringLiteral("the axis oscillates with a growing amplitude at standstill");
  return std::nullopt;
}

PositionTuningSession::PositionTuningSession(PositionGains opening, PositionTarget target, int maxCycles)
    : opening_(ClampToWindow(opening)), target_(target), maxCycles_(maxCycles), lastGood_(opening_) {}

bool PositionTuningSession::TargetMet(const MoveFigures& f) const {
  return f.endOvershoot && *f.endOvershoot <= target_.overshootCounts && f.settlingMs &&
         *f.settlingMs <= target_.settleWithinMs;
}

int PositionTuningSession::AddRow(const MoveCapture& c, const QString& kind, const PositionPrediction* predicted,
                                  bool safe) {
  const MoveFigures f = FiguresOf(c, target_);
  TryRow row;
  row.kind = kind;
  row.gains = {{QStringLiteral("Kp"), c.gains.kp},
               {QStringLiteral("Ki"), c.gains.ki},
               {QStringLiteral("Kd"), c.gains.kd},
               {QStringLiteral("Kaff"), c.gains.kaff}};
  const MoveFigures* p = predicted ? &predicted->figures : nullptr;
  row.figures = {
      {QStringLiteral("peak error moving"), QStringLiteral("counts"), f.peakErrorMoving, p ? p->peakErrorMoving : std::nullopt},
      {QStringLiteral("overshoot at end"), QStringLiteral("counts"), f.endOvershoot, p ? p->endOvershoot : std::nullopt},
      {QStringLiteral("settling"), QStringLiteral("ms"), f.settlingMs, p ? p->settlingMs : std::nullopt},
      {QStringLiteral("peak current"), QStringLiteral("mA"), f.peakCurrent, p ? p->peakCurrent : std::nullopt},
  };
  if (predicted) row.predictionErrorPct = MovePredictionErrorPct(predicted->error, c.error);
  if (safe) row.score = MoveCost(f, target_, DwellMs(c));
  rowGains_.push_back(c.gains);
  return tries_.Add(std::move(row));
}

PositionGains PositionTuningSession::GainsOfTry(int row) const {
  if (row < 0 || row >= static_cast<int>(rowGains_.size())) return lastGood_;
  return rowGains_[static_cast<std::size_t>(row)];
}

PositionAction PositionTuningSession::Begin(const MoveCapture& opening) {
  MoveCapture c = opening;
  c.gains = opening_;
  const bool safe = !MoveTrouble(c, target_);
  const int row = AddRow(c, QStringLiteral("opening"), nullptr, safe);
  lastGoodFigures_ = FiguresOf(c, target_);
  lastGoodCost_ = openingCost_ = tries_.rows()[static_cast<std::size_t>(row)].score;
  lastGoodSafe_ = safe;
  lastCapture_ = c;
  return Next();
}

PositionAction PositionTuningSession::Measured(const MoveCapture& capture) {
  if (pending_.step != NextStep::kMeasure) return Finish(QStringLiteral("no test move was asked for"));
  MoveCapture c = capture;
  c.gains = pending_.gains;
  ++cycles_;
  const PositionPrediction* predicted = proposal_ && proposal_->proposed.gains == c.gains ? &proposal_->proposed : nullptr;
  const std::optional<QString> trouble = MoveTrouble(c, target_);
  const int row = AddRow(c, QStringLiteral("proposal"), predicted, !trouble);
  if (predicted) lastPredictionError_ = MovePredictionErrorPct(predicted->error, c.error);
  if (trouble) {
    tries_.SetVerdict(row, QStringLiteral("reverted: ") + *trouble);
    return Finish(QStringLiteral("%1 with %2: %3 written back").arg(*trouble, GainsText(c.gains), GainsText(lastGood_)));
  }
  const MoveFigures f = FiguresOf(c, target_);
  const double cost = MoveCost(f, target_, DwellMs(c));
  // A probe of Kaff may cost a little: what it teaches is worth it.
  const bool probing = proposal_ && proposal_->kaffProbe;
  if (lastGoodCost_ && cost > *lastGoodCost_ * 1.1 + 2 && !probing) {
    tries_.SetVerdict(row, QStringLiteral("worse than before: reverted"));
    lastCapture_ = c;  // what it showed still improves the model
    return Finish(QStringLiteral("the move with %1 is worse than with %2: %2 written back")
                      .arg(GainsText(c.gains), GainsText(lastGood_)));
  }
  tries_.SetVerdict(row, QStringLiteral("kept"));
  lastGood_ = c.gains;
  lastGoodCost_ = cost;
  lastGoodFigures_ = f;
  lastGoodSafe_ = true;
  lastCapture_ = c;
  return Next();
}

PositionAction PositionTuningSession::Stop(const QString& reason) { return Finish(reason); }

PositionAction PositionTuningSession::Next() {
  const PositionIdentification id = IdentifyPositionLoop(*lastCapture_);
  if (!id.model) return Finish(QStringLiteral("the mechanics cannot be identified: %1").arg(id.problem));
  // What earlier captures taught about registers this one had at 0 still holds.
  PositionModel m = *id.model;
  if (model_) {
    if (!m.kaffKnown && model_->kaffKnown) m.kaffKnown = true, m.kaffScale = model_->kaffScale;
    if (!m.kiKnown && model_->kiKnown) m.kiKnown = true, m.kiScale = model_->kiScale;
    if (!m.kdKnown && model_->kdKnown) m.kdKnown = true, m.kdScale = model_->kdScale;
  }
  model_ = m;
  proposal_ = ProposePositionGains(m, lastGood_, *lastCapture_, target_);
  if (cycles_ >= maxCycles_) return Finish(QStringLiteral("the cycle budget (%1) is used up").arg(maxCycles_));
  const PositionGains next = ClampToWindow(proposal_->proposed.gains);
  const bool met = lastGoodSafe_ && TargetMet(lastGoodFigures_);
  if (next == lastGood_) {
    return Finish(met ? QStringLiteral("target met") : QStringLiteral("no better gains within the margins"));
  }
  if (met && !proposal_->kaffProbe) {
    const double predicted = MoveCost(proposal_->proposed.figures, target_, DwellMs(*lastCapture_));
    if (predicted > 0.9 * lastGoodCost_.value_or(0)) return Finish(QStringLiteral("target met"));
  }
  pending_ = {};
  pending_.step = NextStep::kMeasure;
  pending_.gains = next;
  const MoveFigures& p = proposal_->proposed.figures;
  pending_.announce = QStringLiteral("Cycle %1 of %2: test move with %3 (predicted: peak error %4, overshoot %5, settling %6)")
                          .arg(cycles_ + 1)
                          .arg(maxCycles_)
                          .arg(GainsText(next), FigureText(p.peakErrorMoving, 0, "counts"),
                               FigureText(p.endOvershoot, 0, "counts"), FigureText(p.settlingMs, 1, "ms"));
  return pending_;
}

PositionAction PositionTuningSession::Finish(const QString& reason) {
  PositionAction a;
  a.step = NextStep::kFinish;
  a.gains = lastGood_;
  a.reason = reason;
  if (lastGoodSafe_ && TargetMet(lastGoodFigures_)) {
    a.outcome = Outcome::kTargetMet;
  } else if (lastGoodCost_ && openingCost_ && *lastGoodCost_ < *openingCost_ && !(lastGood_ == opening_)) {
    a.outcome = Outcome::kImproved;
  } else if (lastGoodCost_ && !openingCost_ && !(lastGood_ == opening_)) {
    a.outcome = Outcome::kImproved;  // the opening gains were unsafe, these are not
  } else {
    a.outcome = Outcome::kFailed;
  }
  pending_ = a;
  return a;
}

}  // namespace kelvara::tuning
