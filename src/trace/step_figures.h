#pragma once
// Step figures: the numbers an engineer judges one response by, measured from a capture.
//
// A figure that the capture cannot give honestly (no move in it, a flat response, a recording
// that ends before the response settles, a clipped channel) is an empty optional and is shown
// as "—": a wrong number would mislead the next tuning step, an absent one does not.
#include <limits>
#include <optional>
#include <span>

#include "common/move_globals.h"
#include "trace/trace_state.h"

namespace kelvara {

// The values a channel reads when the drive's 16-bit sample saturated, in the channel's unit.
// A sample at or beyond either end may be larger in truth, so no peak is taken from it.
struct ClipLimits {
  float low = -std::numeric_limits<float>::infinity();
  float high = std::numeric_limits<float>::infinity();
  bool Clipped(float v) const { return v <= low || v >= high; }
};

// ---- The position test move ---------------------------------------------------------------

struct PositionCapture {
  std::span<const float> error;     // p_err, counts
  std::span<const float> velocity;  // v_bak, r/min
  std::span<const float> current;   // i_bak, mA
  // p_ref, counts: where the reference moves, the axis is moving. Empty (the monitor, which
  // commands no move): the figures that need the move are not computable.
  std::span<const float> reference;
  double samplePeriodMs = 0;
  // The commanded top speed and the counts per revolution that relate the reference's slope
  // to it; 0 when unknown.
  double topSpeedRpm = 0;
  double countsPerRev = 0;
  // Settled: the following error back inside +-band and staying there.
  double settleBandCounts = 0;
  ClipLimits errorLimits, velocityLimits, currentLimits;
};

struct PositionFigures {
  // Peak |p_err| over the whole capture.
  std::optional<double> peakErrorCounts;
  // Peak |p_err| while the reference moves, and while it stands (before, between and after
  // the moves, including the approach after a move ends).
  std::optional<double> peakErrorMovingCounts;
  std::optional<double> peakErrorStandstillCounts;
  // (peak velocity in the direction of the move - top speed) / top speed x 100; negative when
  // the feedback never reached the top speed. Needs a move that reaches its top speed.
  std::optional<double> velocityOvershootPct;
  // Time from the end of the first move in the capture (the first sample with the reference
  // at rest at its end) until |p_err| is back inside the band for good.
  std::optional<double> settlingMs;
  // When the error was still outside the band as the next move began: the dwell it had, so
  // the settling time is longer than this. Empty otherwise.
  std::optional<double> notSettledWithinMs;
  double settleBandCounts = 0;  // the band used
  // Peak |i_bak| and its RMS over the capture, mA.
  std::optional<double> peakCurrentMilliamps;
  std::optional<double> rmsCurrentMilliamps;
};

PositionFigures ComputePositionFigures(const PositionCapture& capture);

// The default settling band: a thousandth of a revolution, at least 2 counts (p_err is a
// whole number of counts, so a band of 1 would count a single count of noise as unsettled).
double DefaultSettleBandCounts(double encoderLines);

// The capture as the position tuning window holds it after a hand-over: p_err, v_bak, i_bak
// and p_ref of `trace`, with the sample period and conversions in force and the top speed the
// drive was sent (the rounded register value). The spans point into `trace`.
PositionCapture PositionCaptureOf(const TraceState& trace, const MoveGlobals& move);
// The digital monitor's capture: the same without a move (no reference, no top speed).
PositionCapture MonitorCaptureOf(const TraceState& trace);

// ---- The current step ---------------------------------------------------------------------

// The drive records the step response at every period of its current loop.
inline constexpr double kCurrentStepSampleMs = 0.05;
// One raw current unit in amperes: the finest step a sample can show.
inline constexpr double kCurrentResolutionAmps = 1.0 / 24.576;

struct CurrentStepCapture {
  std::span<const float> samples;  // amperes, sample 0 at the moment of the step
  double targetAmps = 0;           // the amplitude the drive was sent
  double initialAmps = 0;          // the level before the step (the drive steps from 0)
  double samplePeriodMs = kCurrentStepSampleMs;
  // Quantisation of the samples. The 2 % band is widened to it when 2 % of the step is finer,
  // since a quantised sample cannot come closer; 0 for unquantised data.
  double resolutionAmps = kCurrentResolutionAmps;
  ClipLimits limits;
};

struct CurrentStepFigures {
  std::optional<double> riseMs;               // 10 % to 90 % of the final step
  std::optional<double> overshootPct;         // peak beyond the final value, % of the step
  std::optional<double> settlingMs;           // from the step until inside the band for good
  std::optional<double> steadyStateErrorPct;  // (target - final) / target step x 100
  double settleBandAmps = 0;                  // the band used
  bool bandWidened = false;         // the band is the resolution, wider than 2 % of the step
  std::optional<double> finalAmps;  // the settled level the figures refer to
};

CurrentStepFigures ComputeCurrentStepFigures(const CurrentStepCapture& capture);

// The amplitude the drive really steps to for a box value: the register takes the amperes
// x 24.576 rounded to a whole raw unit (0.5 A is sent as 12, i.e. 0.488 A).
double CommandedStepAmps(float iTestAmps);
// Clip limits of a current step in amperes (the 16-bit raw sample's range).
ClipLimits CurrentStepLimits();

}  // namespace kelvara
