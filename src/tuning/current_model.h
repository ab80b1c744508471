#pragma once
// The current loop as the drive's step test shows it, identified in register units.
//
// The winding is a first-order lag (resistance and inductance) seen through the drive's PI
// controller and a transport delay of whole loop periods (a PWM takes its new duty cycle a
// period later; a real drive may add one for its converter):
//
//   c[k+1] = p c[k] + (1 - p) u[k - d]
//   u[k]   = Kp gP e[k] + I[k],   I[k] = I[k-1] + Ki gI e[k],   e[k] = r - c[k]
//
// u is in "current the winding would settle to", so gP (per unit of Kp) and gI (per unit of
// Ki, per period) are dimensionless loop gains: whatever volts a register unit means inside
// the drive and whatever the winding's resistance, only these products are seen, and only
// they are needed to predict a response to other register values. The samples are in the
// tool's current unit; the model is the same in any unit.
#include <optional>
#include <span>
#include <vector>

#include <QString>

#include "tuning/gains.h"

namespace kelvara::tuning {

// One recorded step response.
struct CurrentStep {
  CurrentGains gains;
  std::vector<double> samples;  // sample 0 at the step
  double amplitude = 0;         // the step the drive was commanded, same unit as the samples
  double samplePeriodMs = 0.05;
  double resolution = 1.0 / 24.576;  // quantum of the samples
};

struct CurrentModel {
  double pole = 0.98;    // p: per period, exp(-T / tau)
  double kpGain = 0;     // gP
  double kiGain = 0;     // gI; meaningless while !kiKnown
  bool kiKnown = false;  // a step with Ki > 0 has been seen
  // The steps told the winding's pole apart from the integral's effect and showed the
  // integral's scale. Where they did not (the integral's zero sat on the pole, or the
  // integral was far too weak to show), only gains in the same proportion are predicted as
  // well as the steps are.
  bool poleKnown = true;
  int delay = 1;         // d, periods
  double samplePeriodMs = 0.05;

  double TimeConstantMs() const;
  // The model in plain words, for the engineer.
  QString Describe() const;
};

// The model's response to a step of `amplitude` at the given gains, `samples` long.
std::vector<double> SimulateStep(const CurrentModel& m, const CurrentGains& g, double amplitude, std::size_t samples);

struct CurrentIdentification {
  std::optional<CurrentModel> model;
  // Relative standard deviation of the time constant, gP and gI from the fit (0.05 = 5 %).
  double timeConstantSpread = 1, kpGainSpread = 1, kiGainSpread = 1;
  double fitErrorPct = 0;  // RMS residual over the steps, % of each step
  // The steps told the unknowns apart (spreads below 5 %). Where they do not, the winding's
  // pole sits under the integral's zero: the steps then show the loop gain with which the two
  // cancel, and gains that keep them cancelling are predicted as well as the steps are.
  bool separable = false;
  QString problem;  // why there is no model, or why it is not separable
};

// Fits the model to all the steps together (output error, each step weighted by its size).
CurrentIdentification IdentifyCurrentLoop(std::span<const CurrentStep> steps);

}  // namespace kelvara::tuning
