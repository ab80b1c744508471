#pragma once
// Stability margins of a sampled loop from its open-loop frequency response L(e^{j theta}),
// theta in radians per sample.
#include <complex>
#include <functional>
#include <limits>

namespace kelvara::tuning {

struct Margins {
  // Infinity where the loop never crosses (no gain crossover, no phase crossover above it).
  double phaseDeg = std::numeric_limits<double>::infinity();
  double gainDb = std::numeric_limits<double>::infinity();
  double crossoverRadPerSample = 0;  // the (highest) gain crossover; 0 if none
  bool Meet(double minPhaseDeg, double minGainDb) const { return phaseDeg >= minPhaseDeg && gainDb >= minGainDb; }
};

// The smallest phase margin over the gain crossovers, and the smallest gain margin over the
// phase crossovers (-180 degrees) above the highest gain crossover, from a log-spaced scan.
Margins ComputeMargins(const std::function<std::complex<double>(double theta)>& openLoop, int points = 480);

}  // namespace kelvara::tuning
