#pragma once
// The vertical range of one channel: symmetric about zero, 10 % above its larger extreme.
#include <span>

#include "trace/trace_state.h"

namespace kelvara {

// Sets trace.AxisTop and trace.AxisSpan from the samples. The larger extreme is chosen by the
// sign of max + min, so a tie goes to the positive one. An empty array gives 0 and 0.
void CalcAxisRange(TraceState& trace, std::span<const float> samples);

}  // namespace kelvara
