#include "tuning/position_session.h"

#include <algorithm>
#include <cmath>

#include "tuning/step_response.h"

namespace kelvara::tuning {

namespace {

constexpr double kNearLimit = 0.8;  // of register 18
constexpr std::size_t kHeldSamples = 4;
// The captures the model is fitted to: enough to tell the register scales apart, few enough
// to follow a drive whose friction changes as it warms up.
constexpr std::size_t kCapturesFitted = 4;
// A prediction off by more than this (% of the peak following error) does not count as
// foreseen.
constexpr double kForeseenPct = 15.0;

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
  // The load and the register scales are the drive's: every capture of the session that the
  // drive did not trip in tells about them, and captures at different gains tell apart what
  // one capture cannot (the proportional gain's share of the current from the
  // feed-forward's). The latest few, so that a drive that warms up is followed.
  if (!c.fault) {
    captures_.push_back(c);
    if (captures_.size() > kCapturesFitted) captures_.erase(captures_.begin());
  }
  if (captures_.empty()) {
    *problem = QStringLiteral("the drive tripped in every move");
    return std::nullopt;
  }
  const PositionIdentification id = IdentifyPositionLoop(captures_);
  if (!id.model) {
    *problem = id.problem;
    return std::nullopt;
  }
  return id.model;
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
  if (safe) tries_.MarkKept(row);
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
  // What the model that made the proposal says these gains do from where this move began:
  // the start (the friction's hold on the axis, the integral's value) is the last move's
  // doing, not the gains', and no model foresees a count of it.
  std::optional<PositionPrediction> predicted;
  if (model_ && proposal_ && proposal_->proposed.gains == c.gains) {
    const AxisState start = StartOfCapture(*model_, c);
    predicted = PredictPosition(*model_, c.gains, c, target_, &start);
  }
  QString problem;
  const std::optional<PositionModel> m = Learn(c, &problem);
  const std::optional<QString> trouble = MoveTrouble(c, target_, m ? &*m : nullptr);
  const int row = AddRow(c, QStringLiteral("proposal"), predicted ? &*predicted : nullptr, !trouble);
  if (predicted) lastPredictionError_ = MovePredictionErrorPct(predicted->error, c.error);
  if (trouble) {
    tries_.SetVerdict(row, QStringLiteral("reverted: ") + *trouble);
    return Finish(QStringLiteral("%1 with %2: %3 written back").arg(*trouble, GainsText(c.gains), GainsText(lastGood_)),
                  true);
  }
  if (!m) return Finish(QStringLiteral("the mechanics cannot be identified: %1").arg(problem), true);
  model_ = m;
  lastCapture_ = c;
  const MoveFigures f = FiguresOf(c, target_);
  const double cost = MoveCost(f, target_, DwellMs(c));
  // A cycle that was to learn what Kaff does may fall short: what it showed goes into the
  // model and the tuning goes on from the previous gains. Any other cycle that makes things
  // no better ends the tuning with the previous gains written back.
  const bool learning = proposal_ && proposal_->kaffProbe;
  // The last gains may be too soft to hold the axis against the friction: that their move
  // settled in time came from where the friction happened to stop it. Gains that hold it
  // better, and move no worse, are kept though this move settled later.
  const bool stiffer = lastGoodCost_ && cost >= *lastGoodCost_ && !learning && OnlySettledLater(f, c.gains);
  if (!stiffer && lastGoodCost_ && cost >= *lastGoodCost_) {
    const bool worse = cost > *lastGoodCost_ * 1.1 + 2;
    if (!learning) {
      tries_.SetVerdict(row, worse ? QStringLiteral("worse than before: reverted")
                                   : QStringLiteral("no improvement: reverted"));
      return Finish(QStringLiteral("the move with %1 is %2 than with %3: %3 written back")
                        .arg(GainsText(c.gains), worse ? QStringLiteral("worse") : QStringLiteral("no better"),
                             GainsText(lastGood_)),
                    true);
    }
    tries_.SetVerdict(row, QStringLiteral("no improvement: the previous gains stay"));
    return Next();
  }
  tries_.SetVerdict(row, stiffer ? QStringLiteral("kept: stiffer against the friction; it settled later than the last move")
                                 : QStringLiteral("kept"));
  tries_.MarkKept(row);
  lastGood_ = c.gains;
  lastGoodCost_ = cost;
  lastGoodFigures_ = f;
  lastGoodSafe_ = true;
  return Next();
}

bool PositionTuningSession::OnlySettledLater(const MoveFigures& f, const PositionGains& g) const {
  if (!model_) return false;
  const double band = target_.settleBandCounts;
  const double before = HoldRatio(*model_, lastGood_, band), now = HoldRatio(*model_, g, band);
  if (before >= kHoldMargin || now <= before) return false;
  // A move that met the target is never given up for one that does not.
  if (lastGoodSafe_ && TargetMet(lastGoodFigures_) && !TargetMet(f)) return false;
  const double peakBefore = lastGoodFigures_.peakErrorMoving.value_or(0);
  return f.peakErrorMoving && *f.peakErrorMoving <= std::max(1.1 * peakBefore, peakBefore + 1) && f.endOvershoot &&
         *f.endOvershoot <= target_.overshootCounts;
}

PositionAction PositionTuningSession::Stop(const QString& reason) { return Finish(reason, true); }

PositionAction PositionTuningSession::Next() {
  // The next move starts where the last one's return leaves the axis.
  const AxisState start = RestAfterReturn(*model_, *lastCapture_);
  // A cycle that was not kept left its gains in the drive.
  const PositionGains inDrive = lastCapture_->gains;
  proposal_ = ProposePositionGains(*model_, lastGood_, *lastCapture_, target_, &start,
                                   inDrive == lastGood_ ? nullptr : &inDrive);
  if (cycles_ >= maxCycles_) return Finish(QStringLiteral("the cycle budget (%1) is used up").arg(maxCycles_));
  const PositionGains next = ClampToWindow(proposal_->proposed.gains);
  const bool met = lastGoodSafe_ && TargetMet(lastGoodFigures_);
  if (next == lastGood_) {
    return Finish(met ? QStringLiteral("target met") : QStringLiteral("no better gains within the margins"));
  }
  // Met, and the model promises too little more to be worth another move.
  // A move the model foresaw badly is no ground to stop on while it still proposes a change.
  const bool foreseen = !lastPredictionError_ || *lastPredictionError_ <= kForeseenPct;
  if (met && foreseen && !proposal_->kaffProbe && proposal_->proposedScore > 0.9 * proposal_->nowScore - 1) {
    return Finish(QStringLiteral("target met"));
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
