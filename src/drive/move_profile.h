#pragma once
// The test move in the drive's units: what an engineer's entries (r/min, r/s/s, counts, ms,
// times) become in the move registers, the ranges the drive accepts, and the way back from a
// register to the engineer's unit.
#include <cstdint>
#include <optional>

namespace kelvara {

// The values a converted move quantity may take: above `above`, and at most `limit` (below it,
// where `limitIncluded` is false).
struct MoveRange {
  double above;
  double limit;
  bool limitIncluded = true;

  constexpr bool Holds(double value) const {
    return value > above && (limitIncluded ? value <= limit : value < limit);
  }
  // The whole register values it holds.
  constexpr std::int64_t SmallestWhole() const { return static_cast<std::int64_t>(above) + 1; }
  constexpr std::int64_t LargestWhole() const {
    return static_cast<std::int64_t>(limit) - (limitIncluded ? 0 : 1);
  }
};

inline constexpr MoveRange kMoveSpeedRange{0, 65535};
inline constexpr MoveRange kMoveAccelRange{1, 65535};
// The length's entry itself, in counts.
inline constexpr MoveRange kMoveLengthRange{0, 2147483647, false};
inline constexpr MoveRange kMoveDwellRange{0, 32767};
inline constexpr MoveRange kMoveRepeatRange{0, 32767};

// MoveSpeed = r/min x EncoderLines / 1200; valid above 0 and at most 65535.
std::optional<float> MoveSpeedFrom(float rpm, float encoderLines);
// MoveAccel = r/s/s x EncoderLines / 2000 / 20; valid above 1 and at most 65535.
std::optional<float> MoveAccelFrom(float accel, float encoderLines);

struct LengthWords {
  float high = 0;  // counts div 65536
  float low = 0;   // counts - high x 65536, from the unrounded entry
};
// Valid above 0 and below 2147483647.
std::optional<LengthWords> SplitMoveLength(double counts);

// MoveDwell = ms x 2 (half milliseconds); valid above 0 and at most 32767.
std::optional<float> MoveDwellFrom(float ms);
// Valid above 0 and at most 32767.
std::optional<float> MoveRepeatFrom(float times);

// What a register value stands for in the engineer's unit: the conversions above run back.
double RpmFromMoveSpeed(double speed, double encoderLines);
double AccelFromMoveAccel(double accel, double encoderLines);
double MsFromMoveDwell(double dwell);

}  // namespace kelvara
