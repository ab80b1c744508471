#include "tuning/current_design.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <set>

namespace kelvara::tuning {

namespace {

constexpr int kGridSteps = 24;
constexpr double kUnknownPoleIntegral = 0.85;
// The most of the pole-cancelling integral a proposal takes: the pole is known to some
// per cent, and a slightly strong integral is what must not happen.
constexpr double kIntegralShare = 0.85;
// A loop that rises within this many periods has a Kp high enough that an integral off the
// pole leaves hardly any tail.
constexpr double kFastRisePeriods = 8;
// The phase margin proposals aim at while the pole is not placed.
constexpr double kUnknownPolePhaseDeg = 65;
// A step whose tail comes to rest this much short of the target (%) had too weak an
// integral; this much above it, too strong a one.
constexpr double kOffPct = 0.5;

Margins CurrentMargins(const CurrentModel& m, const CurrentGains& g) {
  const double a = g.kp * m.kpGain, b = m.kiKnown ? g.ki * m.kiGain : 0.0;
  return ComputeMargins([&](double theta) {
    const std::complex<double> z = std::polar(1.0, theta);
    const std::complex<double> controller = a + b * z / (z - 1.0);
    const std::complex<double> plant = (1 - m.pole) / (z - m.pole) * std::polar(1.0, -m.delay * theta);
    return controller * plant;
  });
}

std::vector<int> Grid(GainRange r, std::initializer_list<int> extra) {
  std::set<int> values(extra.begin(), extra.end());
  const double lo = std::max(1, r.low), hi = std::max(lo, static_cast<double>(r.high));
  for (int i = 0; i <= kGridSteps; ++i) {
    values.insert(static_cast<int>(std::lround(lo * std::pow(hi / lo, static_cast<double>(i) / kGridSteps))));
  }
  if (r.low == 0) values.insert(0);
  std::vector<int> out;
  for (int v : values)
    if (v >= r.low && v <= r.high) out.push_back(v);
  return out;
}

}  // namespace

double SettledOffPct(std::span<const double> y, double amplitude) {
  const std::size_t n = y.size();
  if (n < 20 || amplitude == 0) return 0;
  // The last fifth: its mean against the step, and how far a straight line through it moves
  // over it.
  const std::size_t from = n - n / 5;
  double kMean = 0, yMean = 0;
  for (std::size_t k = from; k < n; ++k) kMean += static_cast<double>(k), yMean += y[k];
  kMean /= static_cast<double>(n - from);
  yMean /= static_cast<double>(n - from);
  double sxy = 0, sxx = 0;
  for (std::size_t k = from; k < n; ++k) {
    const double dk = static_cast<double>(k) - kMean;
    sxy += dk * (y[k] - yMean);
    sxx += dk * dk;
  }
  const double dir = amplitude > 0 ? 1 : -1;
  const double moves = (sxx > 0 ? sxy / sxx * static_cast<double>(n - from) : 0) * dir;
  const double off = (amplitude - yMean) * dir;  // short: positive
  // Still heading for the step by a good part of what is left: on its way, not at rest.
  if (off * moves > 0 && std::abs(moves) > 0.25 * std::abs(off)) return 0;
  return off / std::abs(amplitude) * 100.0;
}

CurrentPrediction PredictCurrent(const CurrentModel& m, const CurrentGains& g, double amplitude, std::size_t samples,
                                 double resolution) {
  CurrentPrediction p;
  p.gains = g;
  p.curve = SimulateStep(m, g, amplitude, samples);
  p.figures = MeasureStep(p.curve, amplitude, m.samplePeriodMs, resolution);
  p.margins = CurrentMargins(m, g);
  return p;
}

CurrentProposal ProposeCurrentGains(const CurrentModel& identified, const CurrentGains& now, const CurrentTarget& target,
                                    double amplitude, std::size_t samples, double resolution,
                                    double settledOffPct) {
  CurrentProposal out;
  out.now = PredictCurrent(identified, now, amplitude, samples, resolution);
  // A measured peak can read up to one quantum above the truth (noise turns a sample to the
  // next raw unit): keep that much room.
  const double quantumPct = std::abs(resolution / amplitude) * 100.0;
  const double overshootLimit = std::max(target.overshootPct - quantumPct, 0.2 * target.overshootPct);

  // No step with an integral yet, so nothing says what one unit of Ki does: it is switched on
  // as if it did per period what one unit of Kp does, at the value that then puts the PI zero
  // on the winding's pole. The next step shows its real scale.
  CurrentModel m = identified;
  const bool kiGuessed = !m.kiKnown;
  if (kiGuessed) {
    m.kiGain = m.kpGain;
    m.kiKnown = true;
  }
  auto cancelling = [&](int kp) {
    return m.kiGain > 0 ? kp * m.kpGain * (1 - m.pole) / m.pole / m.kiGain : 0.0;
  };

  const GainRange kpRange = StepRange(now.kp, 1);
  const GainRange kiRange = StepRange(now.ki, 0);
  const bool fastAlready = out.now.figures.riseMs && *out.now.figures.riseMs <= kFastRisePeriods * m.samplePeriodMs;
  // Gains in the same proportion are predicted as well as the steps are, but only on the
  // pole's line: proposals that leave it aim at a wider phase margin.
  double phaseNeeded = target.minPhaseMarginDeg;
  if (!m.poleKnown && now.ki > 0) {
    double reachable = -1e9;
    for (int kp : Grid(kpRange, {now.kp})) {
      const Margins mg = CurrentMargins(m, {kp, kiRange.Clamp(GainFrom(now.ki * kp / double(now.kp)))});
      if (mg.gainDb >= target.minGainMarginDb) reachable = std::max(reachable, mg.phaseDeg);
    }
    phaseNeeded = std::max(target.minPhaseMarginDeg, std::min(kUnknownPolePhaseDeg, reachable - 5.0));
  }

  struct Candidate {
    CurrentGains gains;
    double settling;
    double tail;  // time-weighted error, ms^2
  };
  std::vector<Candidate> inside;
  std::optional<Candidate> fallback;  // the least overshoot that keeps the margins
  double fallbackScore = 1e300;
  std::vector<double> curve;
  double ridgeIntegral = 1;
  for (int kp : Grid(kpRange, {now.kp})) {
    // The integral that cancels the winding's pole, where the PI zero belongs, or a little
    // less, never more: a slightly strong integral overshoots on a slow tail a fraction of a
    // quantum high, which noise turns into samples outside the settling band long after the
    // step, while a slightly weak one only approaches from below within the band.
    const double cancel = cancelling(kp);
    std::set<int> kis;
    for (double f : {kIntegralShare, kIntegralShare - 0.1, kIntegralShare - 0.2})
      kis.insert(kiRange.Clamp(GainFrom(cancel * f)));
    if (now.ki <= kIntegralShare * cancel) kis.insert(kiRange.Clamp(now.ki));
    if (kiGuessed) kis = {std::clamp(GainFrom(kIntegralShare * cancel), 1, kGainMax)};
    if (!m.poleKnown && now.ki > 0) {
      // The steps do not tell the pole from the integral's zero: the loop is made faster or
      // slower as a whole. A step that came to rest short of the target shows an integral too
      // weak to show its scale, which is doubled; one that came past it, an integral a little
      // too strong, which is made a little weaker, moving the zero off the pole far enough for
      // the next step to show where the pole is. So is a fast loop's (high Kp), which that
      // leaves hardly any tail; a slow loop keeps its integral, since a weaker one would leave
      // a tail short of the step that noise keeps crossing the settling band with.
      const double f = settledOffPct > kOffPct                  ? 2.0
                       : settledOffPct < -kOffPct || fastAlready ? kUnknownPoleIntegral
                                                                 : 1.0;
      // Kp is chosen on the line the steps were taken on, where the model predicts as well
      // as the steps show; the integral's change from it is a small step aside.
      ridgeIntegral = f;
      kis = {kiRange.Clamp(GainFrom(now.ki * kp / double(now.kp)))};
    }
    for (int ki : kis) {
      const CurrentGains g{kp, ki};
      curve = SimulateStep(m, g, amplitude, samples);
      // Settled into a quarter of a quantum: a slow tail that creeps along the band's edge in
      // the model (an integral that misses the winding's pole) shifts the settled level by a
      // fraction of a quantum, enough for measurement noise to cross the band on the drive.
      const StepFigures f = MeasureStep(curve, amplitude, m.samplePeriodMs, 0.25 * resolution);
      if (!f.overshootPct) continue;
      const double settling = f.settlingMs.value_or(1e9);
      const double tail = TimeWeightedErrorMs2(curve, amplitude, m.samplePeriodMs);
      // The steady error counts too: a loop without enough integral settles short.
      const double shortfall = std::abs(f.steadyErrorPct.value_or(100));
      const bool in = *f.overshootPct <= overshootLimit && f.settlingMs && shortfall <= 2.0;
      const Margins margins = CurrentMargins(m, g);
      if (!margins.Meet(phaseNeeded, target.minGainMarginDb)) continue;
      if (in) {
        inside.push_back({g, settling, tail});
      } else {
        // Outside the target: the least time-weighted error, overshoot beyond the limit
        // weighing heavily, so that a soft loop is made faster and a ringing one calmer.
        const double score = std::max(0.0, *f.overshootPct - overshootLimit) * 100 + tail;
        if (score < fallbackScore) {
          fallbackScore = score;
          fallback = Candidate{g, settling, tail};
        }
      }
    }
  }
  std::optional<Candidate> best;
  if (!inside.empty()) {
    // The fastest, and among those that settle about as fast the least error in the tail.
    double fastest = 1e300;
    for (const Candidate& c : inside) fastest = std::min(fastest, c.settling);
    for (const Candidate& c : inside) {
      if (c.settling > 1.05 * fastest + 0.5 * m.samplePeriodMs) continue;
      if (!best || c.tail < best->tail) best = c;
    }
  }
  const std::optional<Candidate>& chosen = best ? best : fallback;
  CurrentGains gains = chosen ? chosen->gains : now;
  if (chosen && ridgeIntegral != 1) gains.ki = kiRange.Clamp(GainFrom(ridgeIntegral * gains.ki));
  // Predicted with what is known: without a step with an integral, the guess above.
  out.proposed = PredictCurrent(kiGuessed && gains.ki > 0 ? m : identified, gains, amplitude, samples, resolution);
  out.meetsTarget = best.has_value() && !kiGuessed;
  out.kiGuessed = kiGuessed && gains.ki > 0;
  out.limitedByStep = gains.kp == kpRange.high || gains.kp == kpRange.low || gains.ki == kiRange.high ||
                      (gains.ki == kiRange.low && kiRange.low > 0);
  if (!chosen) {
    out.why = QStringLiteral("no gains within this cycle's bounds keep a phase margin of %1° and a gain margin of %2 dB")
                  .arg(target.minPhaseMarginDeg)
                  .arg(target.minGainMarginDb);
  } else if (!best) {
    out.why = QStringLiteral("the target is not reachable within this cycle's bounds; these gains come closest");
  } else {
    out.why = QStringLiteral("the fastest settling with the overshoot within %1 % and the margins kept")
                  .arg(target.overshootPct);
  }
  if (out.kiGuessed) out.why += QStringLiteral("; Ki %1 switches the integral on to learn what it does").arg(gains.ki);
  return out;
}

}  // namespace kelvara::tuning
