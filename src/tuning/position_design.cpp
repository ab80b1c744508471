#include "tuning/position_design.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <set>

namespace kelvara::tuning {

namespace {

constexpr int kGridSteps = 6;

std::vector<int> Grid(GainRange r, std::initializer_list<int> extra) {
  std::set<int> values;
  for (int v : extra) values.insert(r.Clamp(v));
  const double lo = std::max(1, r.low), hi = std::max(lo, static_cast<double>(r.high));
  for (int i = 0; i <= kGridSteps; ++i) {
    values.insert(static_cast<int>(std::lround(lo * std::pow(hi / lo, static_cast<double>(i) / kGridSteps))));
  }
  std::vector<int> out;
  for (int v : values)
    if (v >= r.low && v <= r.high) out.push_back(v);
  return out;
}

}  // namespace

int KaffProbe(const PositionModel& m) {
  return std::max(GainFrom(m.inertia / 100.0), 20);
}

Margins PositionMargins(const PositionModel& m, const PositionGains& g) {
  const double kp = g.kp * m.kpScale, ki = m.kiKnown ? g.ki * m.kiScale : 0, kd = m.kdKnown ? g.kd * m.kdScale : 0;
  const double lag = std::max(m.currentLag, 1e-3);
  const double a = std::exp(-1.0 / lag), share = lag * (1 - a);
  const double gamma = std::clamp(m.derivativeFilter, 0.01, 1.0);
  return ComputeMargins(
      [&](double theta) {
        const std::complex<double> z = std::polar(1.0, theta), zi = 1.0 / z;
        const std::complex<double> controller =
            kp + ki * z / (z - 1.0) + kd * gamma * (1.0 - zi) / (1.0 - (1.0 - gamma) * zi);
        // The tick's mean current against the command (first-order current loop).
        const std::complex<double> current = share * (1 - a) / (z - a) + (1 - share);
        const std::complex<double> mechanics = (z + 1.0) / (2.0 * m.inertia * (z - 1.0) * (z - 1.0));
        return controller * current * mechanics;
      },
      240);
}

double MoveCost(const MoveFigures& f, const PositionTarget& t, double dwellMs) {
  double cost = f.peakErrorMoving.value_or(1e4);
  const double late = std::max(dwellMs, t.settleWithinMs);
  double settle = f.settlingMs.value_or(late);
  if (!f.settlingMs) {
    // Never settled: how far friction left the error outside the band says how far off.
    settle += 20 * std::max(0.0, f.restingError.value_or(10 * t.settleBandCounts) - t.settleBandCounts);
  }
  cost += settle;
  if (settle > t.settleWithinMs) cost += 100 + 5 * (settle - t.settleWithinMs);
  const double over = f.endOvershoot.value_or(0);
  if (over > t.overshootCounts) cost += 100 + 20 * (over - t.overshootCounts);
  return cost;
}

double HoldRatio(const PositionModel& m, const PositionGains& g, double bandCounts) {
  if (!(m.coulomb > 0)) return 1e9;
  return g.kp * m.kpScale * bandCounts / m.coulomb;
}

PositionPrediction PredictPosition(const PositionModel& m, const PositionGains& g, const MoveCapture& c,
                                   const PositionTarget& target, const AxisState* start) {
  PositionPrediction p;
  static_cast<MovePrediction&>(p) = PredictMove(m, g, c, target.settleBandCounts, nullptr, start);
  p.margins = PositionMargins(m, g);
  return p;
}

namespace {

// Whole counts of following error make a prediction of the last counts depend on where
// inside a count the axis happens to start, which nobody knows: a proposal is judged by the
// worst of a few such starts.
constexpr double kFractions[] = {0.5, 0.15, 0.85};

MoveFigures RobustFigures(const PositionModel& m, const PositionGains& g, const MoveCapture& c, double band,
                          const TickReference& ref, const AxisState* start) {
  AxisState from = start ? *start : AxisState{};
  if (!start) {
    from.error = c.error.empty() ? 0 : c.error[0];
    from.current = c.current.empty() ? 0 : c.current[0];
  }
  MoveFigures worst;
  bool first = true;
  for (double fraction : kFractions) {
    from.fraction = fraction;
    const MoveFigures f = PredictMove(m, g, c, band, &ref, &from).figures;
    if (first) {
      worst = f;
      first = false;
      continue;
    }
    auto larger = [](std::optional<double>& into, const std::optional<double>& v) {
      if (v && (!into || *v > *into)) into = v;
    };
    larger(worst.peakErrorMoving, f.peakErrorMoving);
    larger(worst.endOvershoot, f.endOvershoot);
    larger(worst.peakCurrent, f.peakCurrent);
    larger(worst.restingError, f.restingError);
    if (!f.settlingMs) {
      worst.settlingMs.reset();
    } else if (worst.settlingMs) {
      worst.settlingMs = std::max(*worst.settlingMs, *f.settlingMs);
    }
  }
  return worst;
}

// What the design ranks gains by (lower is better): the move's cost by the worst of the
// starts, against targets tightened by what a measurement may add, and a loop too soft to
// hold the axis against the friction counted as far off as it is short of that.
struct Judged {
  MoveFigures figures;
  double score = 0;
  bool inside = false;  // within the tightened targets and stiff enough
};

class Judge {
 public:
  Judge(const PositionModel& m, const MoveCapture& c, const PositionTarget& target, const AxisState* start)
      : m_(m), c_(c), target_(target), start_(start) {
    const int n = std::max(1, static_cast<int>(std::lround(c.samplePeriodMs / kTickMs)));
    ref_ = GenerateReference(c.profile, n, c.error.size() * static_cast<std::size_t>(n));
    design_ = target;
    design_.overshootCounts = std::max(target.overshootCounts - 2.0, 0.5 * target.overshootCounts);
    design_.settleWithinMs = std::max(target.settleWithinMs - 2 * c.samplePeriodMs, 0.5 * target.settleWithinMs);
    dwellMs_ = c.profile.dwellTicks * kTickMs;
  }

  Judged operator()(const PositionGains& g) const {
    Judged j;
    j.figures = RobustFigures(m_, g, c_, target_.settleBandCounts, ref_, start_);
    const MoveFigures& f = j.figures;
    j.score = MoveCost(f, design_, dwellMs_);
    const double hold = HoldRatio(m_, g, target_.settleBandCounts);
    if (hold < kHoldMargin) j.score += 100 * (kHoldMargin - hold);
    j.inside = hold >= kHoldMargin && f.endOvershoot && *f.endOvershoot <= design_.overshootCounts && f.settlingMs &&
               *f.settlingMs <= design_.settleWithinMs;
    return j;
  }

 private:
  const PositionModel& m_;
  const MoveCapture& c_;
  const PositionTarget& target_;
  const AxisState* start_;
  TickReference ref_;
  PositionTarget design_;
  double dwellMs_ = 0;
};

}  // namespace

PositionProposal ProposePositionGains(const PositionModel& m, const PositionGains& now, const MoveCapture& c,
                                      const PositionTarget& target, const AxisState* start,
                                      const PositionGains* inDrive) {
  PositionProposal out;
  out.now = PredictPosition(m, now, c, target, start);
  const Judge judge(m, c, target, start);

  int kaff = now.kaff;
  if (const auto ff = m.FeedForward()) {
    kaff = *ff;
  } else if (now.kaff == 0 && !m.kaffKnown) {
    kaff = KaffProbe(m);
    out.kaffProbe = true;
  }
  // A probe's effect is not known: the model predicts without it, and the loop gains are
  // chosen as if it were not there.
  auto within = [&](int from, int drive, int windowLow) {
    GainRange r = StepRange(from, windowLow);
    if (inDrive) {
      const GainRange d = StepRange(drive, windowLow);
      r.low = std::max(r.low, d.low);
      r.high = std::max(r.low, std::min(r.high, d.high));
    }
    return r;
  };
  const PositionGains& drive = inDrive ? *inDrive : now;
  const GainRange kpRange = within(now.kp, drive.kp, 1);
  const GainRange kdRange = m.kdKnown ? within(now.kd, drive.kd, 0) : GainRange{now.kd, now.kd};
  // The integral goes down as fast as the bounds allow and never up: in a point-to-point
  // move it winds up while the axis trails the reference, overshoots at the end and creeps
  // against the friction at rest. The stiffness and the feed-forward do its work here.
  const int ki = m.kiKnown ? within(now.ki, drive.ki, 0).low : now.ki;

  struct Candidate {
    PositionGains gains;
    Margins margins;
    Judged judged;
  };
  std::vector<Candidate> candidates;
  double reachable = -1e9;
  for (int kp : Grid(kpRange, {now.kp}))
    for (int kd : Grid(kdRange, {now.kd})) {
      const PositionGains g{kp, ki, kd, kaff};
      const Margins mg = PositionMargins(m, g);
      candidates.push_back({g, mg, {}});
      if (mg.gainDb >= target.minGainMarginDb) reachable = std::max(reachable, mg.phaseDeg);
    }
  // Where no gains within this cycle's bounds keep the margins (a loop that rings hard), each
  // cycle gains at least 10 degrees over the gains in force, or comes within 5 of the best it
  // can reach: a ringing loop is calmed over a few cycles without giving up more stiffness
  // than that needs.
  const double nowPhase = std::max(PositionMargins(m, now).phaseDeg, 0.0);
  const double phaseNeeded = std::min({target.minPhaseMarginDeg, nowPhase + 10.0, reachable - 5.0});
  const Candidate* best = nullptr;
  const Candidate* fallback = nullptr;
  for (Candidate& cand : candidates) {
    if (!cand.margins.Meet(phaseNeeded, target.minGainMarginDb)) continue;
    cand.judged = judge(cand.gains);
    const MoveFigures& f = cand.judged.figures;
    if (target.currentLimitMilliamps > 0 && f.peakCurrent.value_or(0) > 0.9 * target.currentLimitMilliamps) continue;
    const bool inside = cand.judged.inside && cand.margins.Meet(target.minPhaseMarginDeg, target.minGainMarginDb);
    const Candidate*& slot = inside ? best : fallback;
    if (!slot || cand.judged.score < slot->judged.score) slot = &cand;
  }
  const Candidate* chosen = best ? best : fallback;
  const PositionGains gains = ClampToWindow(chosen ? chosen->gains : PositionGains{now.kp, ki, now.kd, kaff});
  out.proposed = PredictPosition(m, gains, c, target, start);
  out.nowScore = judge(now).score;
  out.proposedScore = chosen ? chosen->judged.score : judge(gains).score;
  out.meetsTarget = best != nullptr;
  out.limitedByStep = gains.kp == kpRange.high || gains.kp == kpRange.low || gains.kd == kdRange.high ||
                      (gains.kd == kdRange.low && kdRange.low > 0);
  if (!chosen) {
    out.why = QStringLiteral("no gains within this cycle's bounds keep a phase margin of %1° and a gain margin of %2 dB")
                  .arg(target.minPhaseMarginDeg)
                  .arg(target.minGainMarginDb);
  } else if (!best) {
    out.why = QStringLiteral("the target is not reachable within this cycle's bounds; these gains come closest");
  } else {
    out.why = QStringLiteral("the least following error that stops within %1 counts and settles in time")
                  .arg(target.overshootCounts);
  }
  if (out.kaffProbe) out.why += QStringLiteral("; Kaff %1 is a probe to learn what Kaff does").arg(kaff);
  return out;
}

}  // namespace kelvara::tuning
