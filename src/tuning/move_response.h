#pragma once
// The test move as the position loop sees it: the reference tick by tick, the capture the
// tool reads back, and the figures the assistant judges a move by.
#include <optional>
#include <span>
#include <vector>

#include "tuning/gains.h"

namespace kelvara::tuning {

// The move profile in the drive's units, as sent (registers 21, 22, 23/24, 27).
struct MoveProfile {
  double accel = 0;       // velocity step per 0.5 ms tick, 1/100 count per tick
  double speed = 0;       // top velocity, 1/100 count per tick
  double length = 0;      // counts
  double dwellTicks = 0;  // the dwell at each end, ticks
};

// The drive's tick, and the samples of standstill a test-move capture shows before the move.
inline constexpr double kTickMs = 0.5;
inline constexpr int kPreTriggerSamples = 6;

// The reference through the first forward-and-back cycle, one value per tick: where it
// stands after the tick (counts) and its velocity change in the tick (1/100 count per tick,
// the unit Kaff multiplies). The move starts with the capture's seventh sample, as the tool
// draws it; sample i of the capture is the state after tick (i + 1) x ticksPerSample - 1.
struct TickReference {
  std::vector<double> position;
  std::vector<double> accel;
  std::vector<double> counts;  // the position as the drive rounds it to whole counts
};
TickReference GenerateReference(const MoveProfile& profile, int ticksPerSample, std::size_t ticks);

// One test-move capture, as the position window holds it.
struct MoveCapture {
  PositionGains gains;
  std::vector<double> error;      // p_err, counts
  std::vector<double> velocity;   // v_bak, r/min (not needed to identify; kept for the table)
  std::vector<double> current;    // i_bak, mA
  std::vector<double> reference;  // p_ref as the tool simulates it, counts
  double samplePeriodMs = 5;      // TraceTime x 0.5 ms
  double encoderLines = 4000;
  MoveProfile profile;
  double followingErrorLimit = 0;  // register 18; 0: the drive does not check
  // The drive tripped, or its error history has a new record, during the move.
  bool fault = false;
};

struct MoveFigures {
  std::optional<double> peakErrorMoving;  // counts, while the reference moves
  std::optional<double> endOvershoot;     // counts past the end of the first move, after it stops
  // From the sample where the reference arrives until |p_err| stays within the band; empty
  // when it does not within the rest the capture shows.
  std::optional<double> settlingMs;
  std::optional<double> peakCurrent;  // mA, whole capture
  // Mean |p_err| over the last quarter of the rest after the first move: what friction
  // leaves of the error where the loop is too soft to settle.
  std::optional<double> restingError;
  double band = 2;
};

MoveFigures MeasureMove(std::span<const double> error, std::span<const double> reference,
                        std::span<const double> current, double samplePeriodMs, double band);

// RMS of (predicted - measured p_err) over the peak |measured p_err|, in %. A following
// error of a few counts is mostly the encoder's quantisation and friction, which no
// prediction follows count for count: the peak is taken as at least kPredictionFloorCounts.
inline constexpr double kPredictionFloorCounts = 20;
double MovePredictionErrorPct(std::span<const double> predicted, std::span<const double> measured);

}  // namespace kelvara::tuning
