/*
 * Sets a channel's vertical axis from its larger-magnitude extreme: with samples from -8 to 5, max
 * + min is -3, so m is 8, AxisTop 8.8 and AxisSpan 17.6.
 */
#include "trace/axis_range.h"

namespace kelvara {

void CalcAxisRange(TraceState& trace, std::span<const float> samples) {
  if (samples.empty()) {  // callers never pass one; a range of nothing is no range
    trace.AxisTop = 0;
    trace.AxisSpan = 0;
    return;
  }
  float max = samples[0];
  float min = samples[0];
  for (std::size_t i = 1; i < samples.size(); ++i) {
    if (samples[i] > max) {
      max = samples[i];
    } else if (samples[i] < min) {
      min = samples[i];
    }
  }
  const float t = static_cast<float>(static_cast<double>(max) + static_cast<double>(min));
  const double m = t >= 0 ? max : -static_cast<double>(min);
  trace.AxisTop = static_cast<float>(11.0 * m / 10.0);
  trace.AxisSpan = static_cast<float>(11.0 * m / 5.0);
}

}  // namespace kelvara
