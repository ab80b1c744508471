#pragma once
// The current tuning window's three boxes as numbers: the clamps applied on Start and on
// Enter (the gains' are the drive's parameter table's), and the plain decimal text a clamped
// value is written back as.
#include <QString>

namespace kelvara {

inline constexpr float kStepAmpsMax = 5.0f;

// Kp: at most 65535; zero or less becomes 1 (the drive's loop needs a proportional gain).
float ClampCurrentKp(float value);
// Ki: at most 65535; zero or less becomes 0 on Start but 1 on Enter.
float ClampCurrentKiOnStart(float value);
float ClampCurrentKiOnEnter(float value);
// The step amplitude in amperes: 0..5.
float ClampStepAmps(float value);

// The shortest plain decimal text that reads back as the same 32-bit float: "0.3", "65535",
// "0.00001" (never an exponent).
QString PlainDecimal(float value);

// The chart's size labels: the view's height in amperes ("0.00") and its width in samples
// ("0").
QString HeightLabel(float viewHeight);
QString WidthLabel(float viewWidth);

}  // namespace kelvara
