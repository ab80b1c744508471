#pragma once
// Position-loop gains for the engineer's target, predicted on the identified model.
#include <optional>

#include <QString>

#include "tuning/margins.h"
#include "tuning/position_model.h"

namespace kelvara::tuning {

struct PositionTarget {
  double overshootCounts = 5;  // past the end of the move, after it stops
  double settleBandCounts = 2;
  double settleWithinMs = 20;  // settled this soon after the reference stops
  double minPhaseMarginDeg = 45;
  double minGainMarginDb = 6;
  // The drive's current limit in the trace's mA, when known (0: unknown). Proposals keep
  // their predicted peak below 90 % of it.
  double currentLimitMilliamps = 0;
};

struct PositionPrediction : MovePrediction {
  Margins margins;
};

struct PositionProposal {
  PositionPrediction now;
  PositionPrediction proposed;
  bool meetsTarget = false;
  bool limitedByStep = false;
  // Kaff was 0 in every capture: the proposal switches it on at a probe value to learn its
  // scale, and goes to the identified value in the next cycle.
  bool kaffProbe = false;
  // Kaff's scale comes from a capture in which it supplied little of the acceleration's
  // current: the proposal goes to three quarters of the value it suggests and lowers no
  // loop gain, and the next capture pins it down.
  bool kaffRough = false;
  QString why;
};

Margins PositionMargins(const PositionModel& m, const PositionGains& g);

PositionPrediction PredictPosition(const PositionModel& m, const PositionGains& g, const MoveCapture& c,
                                   const PositionTarget& target);

// The gains within one cycle's bounds of `now` that keep the margins, stop within the
// overshoot target and settle in time, with the least following error while moving. Kaff
// goes straight to the value that supplies the acceleration's current.
PositionProposal ProposePositionGains(const PositionModel& m, const PositionGains& now, const MoveCapture& c,
                                      const PositionTarget& target);

// The cost the assistant ranks moves by (lower is better): the following error while
// moving and the settling time, with the overshoot and a late or missing settling counting
// heavily.
double MoveCost(const MoveFigures& f, const PositionTarget& target, double dwellMs);

// The Kaff to switch feed-forward on with while its scale is not known: the value that would
// supply the acceleration's current if one unit of Kaff asked for 1 mA per 1/100 count per
// tick^2 of the reference. It grows with the load, so that its effect shows; on the
// emulator's plants it supplies a fifth to a third of the current.
int KaffProbe(const PositionModel& m);

}  // namespace kelvara::tuning
