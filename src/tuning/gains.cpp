/*
 * Turns computed gains into register values and holds them to the windows' bounds: GainFrom rounds
 * and caps a real estimate, ClampToWindow holds each field to what the boxes accept, and StepRange
 * gives the x2 and /2 band a loop gain may move in during one cycle.
 */
#include "tuning/gains.h"

#include <algorithm>
#include <cmath>

namespace kelvara::tuning {

int GainFrom(double value) {
  if (!(value > 0)) return 0;  // NaN too
  return static_cast<int>(std::lround(std::min(value, static_cast<double>(kGainMax))));
}

CurrentGains ClampToWindow(CurrentGains g) {
  g.kp = std::clamp(g.kp, 1, kGainMax);
  g.ki = std::clamp(g.ki, 0, kGainMax);
  return g;
}

PositionGains ClampToWindow(PositionGains g) {
  g.kp = std::clamp(g.kp, 1, kGainMax);
  g.ki = std::clamp(g.ki, 0, kGainMax);
  g.kd = std::clamp(g.kd, 0, kGainMax);
  g.kaff = std::clamp(g.kaff, 0, kGainMax);
  return g;
}

// Example: from 3 with windowLow 1 gives low max(1, 1, 2) = 2 and high 6; from 40000 gives high
// kGainMax.
GainRange StepRange(int from, int windowLow) {
  if (from <= 0) return {std::max(0, windowLow), kGainMax};
  // Halving rounds up, so that a gain of 1 cannot fall to 0 (which would lose its scale).
  const int low = std::max({windowLow, 1, (from + 1) / 2});
  const int high = std::min(kGainMax, 2 * from);
  return {low, std::max(low, high)};
}

QString GainsText(const CurrentGains& g) { return QStringLiteral("Kp %1, Ki %2").arg(g.kp).arg(g.ki); }

QString GainsText(const PositionGains& g) {
  return QStringLiteral("Kp %1, Ki %2, Kd %3, Kaff %4").arg(g.kp).arg(g.ki).arg(g.kd).arg(g.kaff);
}

}  // namespace kelvara::tuning
