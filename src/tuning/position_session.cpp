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

// The current held at its limit for a run of samples: at or near the known limit, or, with
// the limit unknown, at the capture's peak while the controller asked for clearly more.
bool CurrentHeldAtLimit(const MoveCapture& c, const PositionTarget& t, const PositionModel* model) {
  const std::size_t n = std::min(c.current.size(), c.error.size());
  double peak = 0;
  for (std::size_t k = 0; k < n; ++k) peak = std::max(peak, std::abs(c.current[k]));
  if (peak <= 0) return false;
  std::vector<double> asked;
  if (t.currentLimitMilliamps <= 0) {
    if (!model) return false;
    asked = CommandedCurrent(*model, c);
  }
  std::size_t run = 0;
  for (std::size_t k = 0; k < n; ++k) {
    const double i = std::abs(c.current[k]);
    const bool held = t.currentLimitMilliamps > 0
                          ? i >= 0.98 * t.currentLimitMilliamps
                          : i >= 0.97 * peak && std::abs(asked[k]) > 1.25 * i + 100 && asked[k] * c.current[k] > 0;
    run = held ? run + 1 : 0;
    if (run >= kHeldSamples) return true;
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

std::optional<QString> MoveTrouble(const MoveCapture& c, const PositionTarget& t, const PositionModel* model) {
  if (c.fault) return QStringLiteral("the drive recorded an error during the move");
  double peak = 0;
  for (double e : c.error) peak = std::max(peak, std::abs(e));
  if (c.followingErrorLimit > 0 && peak >= kNearLimit * c.followingErrorLimit) {
    return QStringLiteral("the following error reached %1 counts, near the limit of %2 (register 18)")
        .arg(peak)
        .arg(c.followingErrorLimit);
  }
  if (CurrentHeldAtLimit(c, t, model)) return QStringLiteral("the current stayed at its limit while the following error grew");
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

std::optional<PositionModel> PositionTuningSession::Learn(const MoveCapture& c, QString* problem) {
  const PositionIdentification id = IdentifyPositionLoop(c);
  if (!id.model) {
    *problem = id.problem;
    return std::nullopt;
  }
  // What earlier captures taught about registers this one had at 0 still holds.
  PositionModel m = *id.model;
  // A probe's Kaff supplies a small part of the acceleration's current: the scale it shows
  // is rough until a move with Kaff at its estimate confirms it.
  m.kaffRough = m.kaffKnown && proposal_ && proposal_->kaffProbe && c.gains == proposal_->proposed.gains;
  if (model_) {
    if (!m.kaffKnown && model_->kaffKnown) m.kaffKnown = true, m.kaffScale = model_->kaffScale, m.kaffRough = model_->kaffRough;
    if (!m.kiKnown && model_->kiKnown) m.kiKnown = true, m.kiScale = model_->kiScale;
    if (!m.kdKnown && model_->kdKnown) m.kdKnown = true, m.kdScale = model_->kdScale;
  }
  return m;
}

PositionAction PositionTuningSession::Begin(const MoveCapture& opening) {
  MoveCapture c = opening;
  c.gains = opening_;
  QString problem;
  const std::optional<PositionModel> m = Learn(c, &problem);
  const bool safe = !MoveTrouble(c, target_, m ? &*m : nullptr);
  const int row = AddRow(c, QStringLiteral("opening"), nullptr, safe);
  lastGoodFigures_ = FiguresOf(c, target_);
  lastGoodCost_ = openingCost_ = tries_.rows()[static_cast<std::size_t>(row)].score;
  lastGoodSafe_ = safe;
  lastCapture_ = c;
  if (!m) return Finish(QStringLiteral("the mechanics cannot be identified: %1").arg(problem));
  model_ = m;
  return Next();
}

PositionAction PositionTuningSession::Measured(const MoveCapture& capture) {
  if (pending_.step != NextStep::kMeasure) return Finish(QStringLiteral("no test move was asked for"));
  MoveCapture c = capture;
  c.gains = pending_.gains;
  ++cycles_;
  const PositionPrediction* predicted = proposal_ && proposal_->proposed.gains == c.gains ? &proposal_->proposed : nullptr;
  QString problem;
  const std::optional<PositionModel> m = Learn(c, &problem);
  const std::optional<QString> trouble = MoveTrouble(c, target_, m ? &*m : nullptr);
  const int row = AddRow(c, QStringLiteral("proposal"), predicted, !trouble);
  if (predicted) lastPredictionError_ = MovePredictionErrorPct(predicted->error, c.error);
  if (trouble) {
    tries_.SetVerdict(row, QStringLiteral("reverted: ") + *trouble);
    return Finish(QStringLiteral("%1 with %2: %3 written back").arg(*trouble, GainsText(c.gains), GainsText(lastGood_)),
                  true);
  }
  if (!m) return Finish(QStringLiteral("the mechanics cannot be identified: %1").arg(problem));
  model_ = m;
  const MoveFigures f = FiguresOf(c, target_);
  const double cost = MoveCost(f, target_, DwellMs(c));
  if (lastGoodCost_ && cost > *lastGoodCost_ * 1.1 + 2) {
    // A cycle that was to learn what Kaff does may fall short: what it showed goes into the
    // model and the tuning goes on from the previous gains. Any other cycle that makes things
    // worse ends the tuning.
    const bool learning = proposal_ && (proposal_->kaffProbe || proposal_->kaffRough);
    tries_.SetVerdict(row, QStringLiteral("worse than before: reverted"));
    if (!learning) {
      return Finish(QStringLiteral("the move with %1 is worse than with %2: %2 written back")
                        .arg(GainsText(c.gains), GainsText(lastGood_)),
                    true);
    }
    lastCapture_ = c;
    return Next();
  }
  const bool learning = proposal_ && (proposal_->kaffProbe || proposal_->kaffRough);
  if (lastGoodCost_ && cost >= *lastGoodCost_ && !learning) {
    tries_.SetVerdict(row, QStringLiteral("no improvement: reverted"));
    return Finish(QStringLiteral("the move with %1 is no better than with %2: %2 written back")
                      .arg(GainsText(c.gains), GainsText(lastGood_)),
                  true);
  }
  if (lastGoodCost_ && cost >= *lastGoodCost_) {
    // A learning cycle that did not pay off: the model learnt, the gains stay.
    tries_.SetVerdict(row, QStringLiteral("no improvement: the previous gains stay"));
    lastCapture_ = c;
    return Next();
  }
  tries_.SetVerdict(row, QStringLiteral("kept"));
  lastGoodFromRough_ = learning;
  lastGood_ = c.gains;
  lastGoodCost_ = cost;
  lastGoodFigures_ = f;
  lastGoodSafe_ = true;
  lastCapture_ = c;
  return Next();
}

PositionAction PositionTuningSession::Stop(const QString& reason) { return Finish(reason, true); }

PositionAction PositionTuningSession::Next() {
  proposal_ = ProposePositionGains(*model_, lastGood_, *lastCapture_, target_);
  if (cycles_ >= maxCycles_) return Finish(QStringLiteral("the cycle budget (%1) is used up").arg(maxCycles_));
  const PositionGains next = ClampToWindow(proposal_->proposed.gains);
  const bool met = lastGoodSafe_ && TargetMet(lastGoodFigures_);
  if (next == lastGood_) {
    return Finish(met ? QStringLiteral("target met") : QStringLiteral("no better gains within the margins"));
  }
  // Gains that a rough Kaff brought are confirmed by one more cycle at the identified Kaff
  // before the target counts as met: their prediction was made with the rough scale.
  if (met && !proposal_->kaffProbe && !proposal_->kaffRough && !lastGoodFromRough_) {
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

PositionAction PositionTuningSession::Finish(const QString& reason, bool reverted) {
  PositionAction a;
  a.step = NextStep::kFinish;
  a.gains = lastGood_;
  a.reason = reason;
  if (reverted && lastGood_ == opening_) {
    a.outcome = Outcome::kFailed;  // back where it started: the tuning failed
  } else if (lastGoodSafe_ && TargetMet(lastGoodFigures_)) {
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
