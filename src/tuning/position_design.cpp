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
  return std::clamp(static_cast<int>(std::lround(m.inertia / 100.0)), 20, kGainMax);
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

PositionPrediction PredictPosition(const PositionModel& m, const PositionGains& g, const MoveCapture& c,
                                   const PositionTarget& target) {
  PositionPrediction p;
  static_cast<MovePrediction&>(p) = PredictMove(m, g, c, target.settleBandCounts);
  p.margins = PositionMargins(m, g);
  return p;
}

PositionProposal ProposePositionGains(const PositionModel& m, const PositionGains& now, const MoveCapture& c,
                                      const PositionTarget& target) {
  PositionProposal out;
  out.now = PredictPosition(m, now, c, target);
  const double dwellMs = c.profile.dwellTicks * kTickMs;
  const int n = std::max(1, static_cast<int>(std::lround(c.samplePeriodMs / kTickMs)));
  const TickReference ref = GenerateReference(c.profile, n, c.error.size() * static_cast<std::size_t>(n));

  int kaff = now.kaff;
  if (const auto ff = m.FeedForward()) {
    out.kaffRough = m.kaffRough;
    kaff = out.kaffRough ? static_cast<int>(std::lround(0.75 * *ff)) : *ff;
  } else if (now.kaff == 0 && !m.kaffKnown) {
    kaff = KaffProbe(m);
    out.kaffProbe = true;
  }
  // A probe's effect is not known: the model predicts without it, and the loop gains are
  // chosen as if it were not there.
  GainRange kpRange = StepRange(now.kp, 1);
  GainRange kdRange = m.kdKnown ? StepRange(now.kd, 0) : GainRange{now.kd, now.kd};
  const MoveFigures& held = out.now.figures;
  if (!held.settlingMs && held.restingError && *held.restingError > target.settleBandCounts) {
    // Friction holds the axis outside the band: only a stiffer loop pulls it in.
    kpRange.low = std::min(now.kp, kpRange.high);
  }
  if (out.kaffRough) {
    // Should the feed-forward fall short, the loop must not have been softened for it.
    kpRange.low = std::min(now.kp, kpRange.high);
    kdRange.low = std::min(now.kd, kdRange.high);
  }
  GainRange kiRange = m.kiKnown ? StepRange(now.ki, 0) : GainRange{now.ki, now.ki};
  // The integral is never raised: at the end of a move it is what overshoots, and friction
  // is the stiffness's and the feed-forward's job here.
  kiRange.high = std::min(kiRange.high, now.ki);
  // A model that knows no Ki may still switch the integral off; it never switches it on.
  std::vector<int> kis = Grid(kiRange, {now.ki});
  if (kiRange.low == kiRange.high) kis = {now.ki};

  const double overshootLimit = std::max(target.overshootCounts - 2.0, 0.5 * target.overshootCounts);
  const double settleLimit = std::max(target.settleWithinMs - 2 * c.samplePeriodMs, 0.5 * target.settleWithinMs);
  struct Candidate {
    PositionGains gains;
    double cost;
  };
  std::optional<Candidate> best, fallback;
  PositionTarget design = target;
  design.overshootCounts = overshootLimit;
  design.settleWithinMs = settleLimit;
  const std::vector<int> kps = Grid(kpRange, {now.kp}), kds = Grid(kdRange, {now.kd});
  // Where no gains within this cycle's bounds keep the margins (a loop that rings hard),
  // the cycle heads for them: it takes gains within 5 degrees of the best phase margin it can
  // reach, and the next cycle goes on from there.
  double reachable = -1e9;
  for (int kp : kps)
    for (int kd : kds)
      for (int ki : kis) {
        const Margins mg = PositionMargins(m, {kp, ki, kd, kaff});
        if (mg.gainDb >= target.minGainMarginDb) reachable = std::max(reachable, mg.phaseDeg);
      }
  const double phaseNeeded = std::min(target.minPhaseMarginDeg, reachable - 5.0);
  for (int kp : kps) {
    for (int kd : kds) {
      for (int ki : kis) {
        const PositionGains g{kp, ki, kd, kaff};
        const Margins margins = PositionMargins(m, g);
        if (!margins.Meet(phaseNeeded, target.minGainMarginDb)) continue;
        const bool keepsMargins = margins.Meet(target.minPhaseMarginDeg, target.minGainMarginDb);
        const MovePrediction p = PredictMove(m, g, c, target.settleBandCounts, &ref);
        const MoveFigures& f = p.figures;
        if (target.currentLimitMilliamps > 0 && f.peakCurrent.value_or(0) > 0.9 * target.currentLimitMilliamps) continue;
        const double cost = MoveCost(f, design, dwellMs);
        const bool inside = keepsMargins && f.endOvershoot && *f.endOvershoot <= overshootLimit && f.settlingMs &&
                            *f.settlingMs <= settleLimit;
        std::optional<Candidate>& slot = inside ? best : fallback;
        if (!slot || cost < slot->cost) slot = Candidate{g, cost};
      }
    }
  }
  const std::optional<Candidate>& chosen = best ? best : fallback;
  PositionGains gains = chosen ? chosen->gains : PositionGains{now.kp, now.ki, now.kd, kaff};
  gains = ClampToWindow(gains);
  out.proposed = PredictPosition(m, gains, c, target);
  out.meetsTarget = best.has_value();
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
  if (out.kaffRough) out.why += QStringLiteral("; Kaff is set short of its estimate until a move confirms its scale");
  return out;
}

}  // namespace kelvara::tuning
