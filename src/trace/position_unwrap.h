#pragma once
// The drive's feedback position is a counter that wraps by PosWrap; this undoes the wraps so a
// move reads as one continuous curve.
#include <span>

#include "trace/trace_state.h"

namespace kelvara {

// Unwraps `raw` into `out` (same length), relative to the first sample. A jump between two
// samples of at least the threshold TraceTime x 0.5 x PosWrapSpeed x PosWrap / 60 counts as a
// wrap: no real motion covers that distance in one sample period.
void UnwrapPosition(const TraceState& trace, std::span<const float> raw, std::span<float> out);

}  // namespace kelvara
