/*
 * Converts the engineer's test-move entries into drive register values. Each conversion returns
 * empty when the result falls outside the range its register accepts. The length is split into
 * high and low words. Speed, acceleration and dwell also convert back from a register value to the
 * engineer's unit.
 */
#include "drive/move_profile.h"

#include "common/round_half_even.h"

namespace kelvara {

namespace {

std::optional<float> Within(const MoveRange& range, float value) {
  if (!range.Holds(value)) return std::nullopt;
  return value;
}

}  // namespace

std::optional<float> MoveSpeedFrom(float rpm, float encoderLines) {
  // For example, 3000 r/min with 1000 encoder lines gives 3000 x 1000 / 1200 = 2500, which lies
  // inside 0..65535.
  return Within(kMoveSpeedRange, rpm * encoderLines / 1200.0f);
}

std::optional<float> MoveAccelFrom(float accel, float encoderLines) {
  return Within(kMoveAccelRange, accel * encoderLines / 2000.0f / 20.0f);
}

std::optional<LengthWords> SplitMoveLength(double counts) {
  if (!kMoveLengthRange.Holds(counts)) return std::nullopt;
  const auto whole = RoundHalfEven(counts);
  if (!whole) return std::nullopt;
  LengthWords w;
  // The high word is the integer quotient of the rounded count, so 100000 gives high 1. The low
  // word is taken from the unrounded entry: 100000 - 65536 = 34464, and any fraction stays in low.
  const std::int32_t high = *whole / 65536;
  w.high = static_cast<float>(high);
  w.low = static_cast<float>(counts - static_cast<double>(high) * 65536.0);
  return w;
}

std::optional<float> MoveDwellFrom(float ms) { return Within(kMoveDwellRange, ms * 2.0f); }

std::optional<float> MoveRepeatFrom(float times) { return Within(kMoveRepeatRange, times); }

double RpmFromMoveSpeed(double speed, double encoderLines) { return speed * 1200.0 / encoderLines; }

double AccelFromMoveAccel(double accel, double encoderLines) {
  return accel * 2000.0 * 20.0 / encoderLines;
}

double MsFromMoveDwell(double dwell) { return dwell / 2.0; }

}  // namespace kelvara
