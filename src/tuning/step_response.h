#pragma once
// The current step's figures as the assistant judges a response by: the definitions of the
// tool's step figures (10-90 % rise, overshoot beyond the settled level, settling into +-2 %
// of the step or one quantum of the samples, whichever is wider), for measured and simulated
// responses alike; and the error of a prediction.
#include <optional>
#include <span>

#include <QString>

namespace kelvara::tuning {

struct StepFigures {
  std::optional<double> riseMs;
  std::optional<double> overshootPct;
  std::optional<double> settlingMs;  // empty: not settled inside the recording
  std::optional<double> finalValue;
  std::optional<double> steadyErrorPct;  // (target - final) / target x 100
};

// samples: sample 0 at the step, from 0 to `target`; resolution: the samples' quantum.
StepFigures MeasureStep(std::span<const double> samples, double target, double samplePeriodMs, double resolution);

// Time-weighted absolute error against the commanded step, sum of t |target - y| dt / |target|,
// in ms^2: how long and how far a response stays off its target. Unlike the settling time it
// does not jump when one noisy sample leaves the band, and it counts a steady error.
double TimeWeightedErrorMs2(std::span<const double> samples, double target, double samplePeriodMs);

// RMS of (predicted - measured) over the samples both have, in % of the step size.
double PredictionErrorPct(std::span<const double> predicted, std::span<const double> measured, double stepSize);

// "0.31 ms" / "—" for a figure.
QString FigureText(const std::optional<double>& v, int decimals, const char* unit);

}  // namespace kelvara::tuning
