#pragma once
// The test-move boxes turned into drive units, with the ranges the drive accepts.
#include <QString>

#include <optional>

namespace kelvara {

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

// A box's text as a number: leading digits with at most one decimal point; anything after
// is ignored; an empty or non-numeric text is 0.
double ParseBoxNumber(const QString& text);

}  // namespace kelvara
