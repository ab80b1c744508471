#include "tuning/current_design.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <set>

namespace kelvara::tuning {

namespace {

constexpr int kGridSteps = 24;

Margins CurrentMargins(const CurrentModel& m, const CurrentGains& g) {
  const double a = g.kp * m.kpGain, b = m.kiKnown ? g.ki * m.kiGain : 0.0;
  return ComputeMargins([&](double theta) {
    const std::complex<double> z = std::polar(1.0, theta);
    const std::complex<double> controller = a + b * z / (z - 1.0);
    const std::complex<double> plant = (1 - m.pole) / (z - m.pole) * std::pow(z, -m.delay);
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

CurrentPrediction PredictCurrent(const CurrentModel& m, const CurrentGains& g, double amplitude, std::size_t samples,
                                 double resolution) {
  CurrentPrediction p;
  p.gains = g;
  p.curve = SimulateStep(m, g, amplitude, samples);
  p.figures = MeasureStep(p.curve, amplitude, m.samplePeriodMs, resolution);
  p.margins = CurrentMargins(m, g);
  return p;
}

CurrentProposal ProposeCurrentGains(const CurrentModel& m, const CurrentGains& now, const CurrentTarget& target,
                                    double amplitude, std::size_t samples, double resolution) {
  CurrentProposal out;
  out.now = PredictCurrent(m, now, amplitude, samples, resolution);
  // A measured peak can read up to one quantum above the truth: keep that much room.
  const double quantumPct = std::abs(resolution / amplitude) * 100.0;
  const double overshootLimit = std::max(target.overshootPct - quantumPct, 0.5 * target.overshootPct);

  const GainRange kpRange = StepRange(now.kp, 1);
  GainRange kiRange = StepRange(now.ki, 0);
  if (!m.kiKnown) kiRange = {now.ki, now.ki};

  struct Candidate {
    CurrentGains gains;
    double settling;
    double overshoot;
  };
  std::optional<Candidate> best;
  std::optional<Candidate> fallback;  // the least overshoot that keeps the margins
  double fallbackScore = 1e300;
  std::vector<double> curve;
  for (int kp : Grid(kpRange, {now.kp})) {
    // The integral that cancels the winding's pole, where the PI zero belongs.
    const int cancel = m.kiKnown && m.kiGain > 0
                           ? static_cast<int>(std::lround(kp * m.kpGain * (1 - m.pole) / m.pole / m.kiGain))
                           : now.ki;
    for (int ki : Grid(kiRange, {now.ki, kiRange.Clamp(cancel)})) {
      const CurrentGains g{kp, ki};
      curve = SimulateStep(m, g, amplitude, samples);
      // Settled into a quarter of a quantum: a slow tail that creeps along the band's edge in
      // the model (an integral that misses the winding's pole) shifts the settled level by a
      // fraction of a quantum, enough for measurement noise to cross the band on the drive.
      const StepFigures f = MeasureStep(curve, amplitude, m.samplePeriodMs, 0.25 * resolution);
      if (!f.overshootPct) continue;
      const double settling = f.settlingMs.value_or(1e9);
      const double itae = TimeWeightedErrorMs2(curve, amplitude, m.samplePeriodMs);
      // The steady error counts too: a loop without enough integral settles short.
      const double shortfall = std::abs(f.steadyErrorPct.value_or(100));
      const bool inside = *f.overshootPct <= overshootLimit && f.settlingMs && shortfall <= 2.0;
      if (inside && best && settling >= best->settling * 0.995) continue;
      const Margins margins = CurrentMargins(m, g);
      if (!margins.Meet(target.minPhaseMarginDeg, target.minGainMarginDb)) continue;
      if (inside) {
        best = Candidate{g, settling, *f.overshootPct};
      } else {
        // Outside the target: the least time-weighted error, overshoot beyond the limit
        // weighing heavily, so that a soft loop is made faster and a ringing one calmer.
        const double score = std::max(0.0, *f.overshootPct - overshootLimit) * 100 + itae;
        if (score < fallbackScore) {
          fallbackScore = score;
          fallback = Candidate{g, settling, *f.overshootPct};
        }
      }
    }
  }
  const std::optional<Candidate>& chosen = best ? best : fallback;
  const CurrentGains gains = chosen ? chosen->gains : now;
  out.proposed = PredictCurrent(m, gains, amplitude, samples, resolution);
  out.meetsTarget = best.has_value();
  out.limitedByStep = gains.kp == kpRange.high || gains.kp == kpRange.low ||
                      (m.kiKnown && (gains.ki == kiRange.high || (gains.ki == kiRange.low && kiRange.low > 0)));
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
  return out;
}

}  // namespace kelvara::tuning
