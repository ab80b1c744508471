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
  // The steps told the unknowns apart well enough to design from (spreads below 5 %).
  bool separable = false;
  QString problem;  // why there is no model, or why it is not separable
};

// Fits the model to all the steps together (output error, each step weighted by its size).
CurrentIdentification IdentifyCurrentLoop(std::span<const CurrentStep> steps);

// A further step that would tell the unknowns apart, or none when the steps suffice or no
// probe helps. The probes never raise Kp above the steps' and switch the integral off (the
// winding's time constant then shows in the closed loop undisguised, and its steady error
// gives Kp's scale away, so Kp is lowered until that error is a good part of the step) or, when no step had an
// integral at all, switch it on at a fraction of the value that would cancel the winding's
// pole if Ki's internal scale were Kp's.
std::optional<CurrentGains> PlanCurrentProbe(std::span<const CurrentStep> steps, const CurrentIdentification& id);

}  // namespace kelvara::tuning
