/*
 * Samples the open loop on a log grid from 1e-5 to pi radians per sample and unwraps its phase. It
 * then finds gain crossovers, where the magnitude passes 1, and phase crossovers of -180 + k 360
 * degrees above the last gain crossover, interpolating linearly between grid points. A loop at or
 * above unity across the whole grid gets minus infinity for both margins.
 */
#include "tuning/margins.h"

#include <cmath>
#include <numbers>
#include <vector>

namespace kelvara::tuning {

Margins ComputeMargins(const std::function<std::complex<double>(double)>& openLoop, int points) {
  constexpr double kPi = std::numbers::pi;
  const double lo = std::log(1e-5), hi = std::log(kPi);
  std::vector<double> theta(static_cast<std::size_t>(points)), mag(theta.size()), phase(theta.size());
  double unwrap = 0, previous = 0;
  for (std::size_t i = 0; i < theta.size(); ++i) {
    theta[i] = std::exp(lo + (hi - lo) * static_cast<double>(i) / (points - 1));
    const std::complex<double> l = openLoop(theta[i]);
    mag[i] = std::abs(l);
    double p = std::arg(l);
    // Shifts by whole turns so each phase lies within pi of the previous one; without this, the
    // jump in arg at ±pi would look like a crossing of -180.
    if (i > 0) {
      while (p + unwrap - previous > kPi) unwrap -= 2 * kPi;
      while (p + unwrap - previous < -kPi) unwrap += 2 * kPi;
    }
    previous = p + unwrap;
    phase[i] = previous;
  }
  Margins m;
  std::size_t lastCross = 0;
  auto toDeg = [](double rad) { return rad * 180.0 / kPi; };
  for (std::size_t i = 1; i < theta.size(); ++i) {
    if ((mag[i - 1] >= 1) != (mag[i] >= 1)) {
      // t is the fraction of the step at which log magnitude reaches 0; the phase and the
      // crossover frequency are interpolated at the same t.
      const double t = (std::log(mag[i - 1])) / (std::log(mag[i - 1]) - std::log(mag[i]));
      const double ph = phase[i - 1] + t * (phase[i] - phase[i - 1]);
      // Phase margin: distance from -180 degrees, folded into (-180, 180].
      double pm = std::remainder(toDeg(ph) + 180.0, 360.0);
      if (pm < m.phaseDeg) m.phaseDeg = pm;
      m.crossoverRadPerSample = theta[i - 1] + t * (theta[i] - theta[i - 1]);
      lastCross = i;
    }
  }
  if (mag.front() >= 1 && lastCross == 0) {
    // Above 1 all the way to the Nyquist frequency: no margin at all.
    m.phaseDeg = -std::numeric_limits<double>::infinity();
    m.gainDb = -std::numeric_limits<double>::infinity();
    return m;
  }
  for (std::size_t i = std::max<std::size_t>(lastCross, 1); i < theta.size(); ++i) {
    // Crossings of -180 + k 360 degrees.
    const double a = (phase[i - 1] + kPi) / (2 * kPi), b = (phase[i] + kPi) / (2 * kPi);
    if (std::floor(a) != std::floor(b)) {
      // level is the integer the scaled phase passed, whichever way it moved: a = -0.2 and b = 0.1
      // give level 0 (phase -180 degrees) and t = 2/3.
      const double level = std::max(std::floor(a), std::floor(b));
      const double t = (level - a) / (b - a);
      const double lm = std::log(mag[i - 1]) + t * (std::log(mag[i]) - std::log(mag[i - 1]));
      const double gm = -20.0 * lm / std::log(10.0);
      if (gm < m.gainDb) m.gainDb = gm;
    }
  }
  // At the Nyquist frequency a real loop's phase may sit exactly at -180 without crossing it.
  const double endPhase = std::remainder(toDeg(phase.back()) + 180.0, 360.0);
  if (std::abs(endPhase) < 1e-6 && mag.back() > 0) {
    m.gainDb = std::min(m.gainDb, -20.0 * std::log10(mag.back()));
  }
  return m;
}

}  // namespace kelvara::tuning
