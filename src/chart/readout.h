#pragma once
// The cursor read-out: the value of every group at the cursor's height and the time of the
// sample under it.
#include <QString>

#include "chart/view_stack.h"

namespace kelvara {

struct ReadOut {
  float current = 0;   // mA
  float velocity = 0;  // r/min
  float position = 0;  // counts
  double timeMs = 0;
};

// (x, y) in the chart's current scale, whose top is `scaleTop`: x in samples, y in the
// reference group's unit. The other groups are found through the ratios of the stack.
ReadOut ComputeReadOut(const ViewStack& stack, float x, float y, float scaleTop,
                       float traceTime);

// The number format "0": a whole number, halves away from zero, never "-0". Not a number
// gives an empty text.
QString FormatWhole(double value);

struct ReadOutTexts {
  QString current, velocity, position, time;  // "I:12", "V:-300", "P:4", "T:995"
};
ReadOutTexts FormatReadOut(const ReadOut& readOut);

}  // namespace kelvara
