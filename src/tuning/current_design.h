#pragma once
// Current-loop gains for the engineer's target, predicted on the identified model.
#include <vector>

#include <QString>

#include "tuning/current_model.h"
#include "tuning/margins.h"
#include "tuning/step_response.h"

namespace kelvara::tuning {

struct CurrentTarget {
  double overshootPct = 5;
  double minPhaseMarginDeg = 45;
  double minGainMarginDb = 6;
};

// What the model says a set of gains does to the step that was recorded.
struct CurrentPrediction {
  CurrentGains gains;
  std::vector<double> curve;  // same samples as the recorded step
  StepFigures figures;
  Margins margins;
};

struct CurrentProposal {
  CurrentPrediction now;       // the gains the step was recorded with, as the model sees them
  CurrentPrediction proposed;
  bool meetsTarget = false;    // predicted inside the target and the margins
  // The best gains lie beyond this cycle's x2 / /2 bounds: more cycles would help.
  bool limitedByStep = false;
  // No step had an integral: the proposal switches it on at a guess, and its prediction
  // rests on that guess.
  bool kiGuessed = false;
  QString why;
};

CurrentPrediction PredictCurrent(const CurrentModel& m, const CurrentGains& g, double amplitude, std::size_t samples,
                                 double resolution);

// The gains within one cycle's bounds of `now` that settle fastest with the predicted
// overshoot inside the target (less the samples' quantum, which a measurement adds) and the
// phase and gain margins met; among those that settle about as fast, the one with the least
// error left in the tail. An integral that was 0 is switched on at a guess.
// `settledOffPct`: how far short of the step (above it: negative) the response at `now` came
// to rest (% of the step; SettledOffPct()), which says where the model cannot whether the
// integral is too weak or too strong.
CurrentProposal ProposeCurrentGains(const CurrentModel& m, const CurrentGains& now, const CurrentTarget& target,
                                    double amplitude, std::size_t samples, double resolution,
                                    double settledOffPct = 0);

// How far short of the step (% of it; above it, negative) a recorded response came to rest:
// its tail's mean, where the tail no longer moves toward the step by a good part of what is
// left; 0 for a response still on its way.
double SettledOffPct(std::span<const double> samples, double amplitude);

}  // namespace kelvara::tuning
