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
  // How the design ranks the two (lower is better): the move's cost by the worst of a few
  // starts, with a loop too soft to hold the axis against the friction counted as off.
  double nowScore = 0, proposedScore = 0;
  bool meetsTarget = false;
  bool limitedByStep = false;
  // Kaff was 0 in every capture: the proposal switches it on at a probe value to learn its
  // scale, and goes to the identified value in the next cycle.
  bool kaffProbe = false;
  QString why;
};

Margins PositionMargins(const PositionModel& m, const PositionGains& g);

// `start`: where the axis stands when the move begins (RestAfterReturn of the last capture);
// by default where the capture started.
PositionPrediction PredictPosition(const PositionModel& m, const PositionGains& g, const MoveCapture& c,
                                   const PositionTarget& target, const AxisState* start = nullptr);

// The gains within one cycle's bounds of `now` that keep the margins, stop within the
// overshoot target and settle in time, with the least following error while moving. Kaff
// goes straight to the value that supplies the acceleration's current. The loop is made
// stiff enough that friction cannot hold the axis outside the settling band: where its pull
// at the band's edge is weaker than the friction, the axis trails the reference by more than
// the band as it slows down, and may stop there and stay.
// `inDrive`: the gains the drive holds, when a cycle that was not kept left other gains than
// `now` there; the loop gains then stay within one cycle's bounds of both.
PositionProposal ProposePositionGains(const PositionModel& m, const PositionGains& now, const MoveCapture& c,
                                      const PositionTarget& target, const AxisState* start = nullptr,
                                      const PositionGains* inDrive = nullptr);

// How much stronger than the friction the loop pulls at the settling band's edge (above 1:
// friction cannot hold the axis outside the band).
double HoldRatio(const PositionModel& m, const PositionGains& g, double bandCounts);
// The pull wanted. As the reference comes to a stop the axis trails it by the friction over
// the loop's stiffness, and the encoder may read a count more than that: with half as much
// pull again as the friction, two thirds of the band go to the friction and the axis stops
// inside it. (Twice would be better still, but the current loop's lag rarely leaves the
// phase margin for it.) Below this, whether a move settles depends on where the friction
// happens to stop the axis.
inline constexpr double kHoldMargin = 1.5;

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
