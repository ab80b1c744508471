#pragma once
// One vertical scale per channel group, the full view, and the reference group.
#include "chart/view_stack.h"
#include "trace/trace_state.h"

namespace kelvara {

// Sets the group ranges of `trace` from the channels that are on (an empty group gets the
// default range 0.05 / 0.1), resets `stack` to its full view at level 0 and makes the group
// with the widest span the reference, refreshing the ratios that convert between groups.
//
// When the widest span is shared, the reference, its level-0 scale and the ratios stay as
// they were. If the chart has no reference yet (its level-0 reference height is still 0, as
// before the first choice), a tie instead picks the first of the tied groups in the order
// position, velocity, current: the mouse then always works in a real scale, also when the
// first trace is flat (an idle drive gives three default ranges that tie).
void SetupChartScales(TraceState& trace, ViewStack& stack);

}  // namespace kelvara
