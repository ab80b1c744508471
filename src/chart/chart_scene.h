#pragma once
// What one redraw puts on the chart: a polyline per channel that is on, in drawing order,
// each with its group's scale. The chart keeps it until the next redraw, as a drawing would.
#include <vector>

#include "chart/chart_annotations.h"
#include "chart/chart_scale.h"
#include "chart/view_stack.h"
#include "trace/trace_state.h"

namespace kelvara {

struct CurvePath {
  Channel channel = kPErr;
  ChartScale scale;  // the group's scale at the level drawn
  // Fractions of the chart area, one per sample from the view's first sample to its last:
  // points.size() - 1 segments.
  std::vector<QPointF> points;
};

struct ChartScene {
  std::vector<CurvePath> curves;
  // The capture before this one, faintly behind it in the same scales; empty when not shown.
  std::vector<CurvePath> ghost;
  ChartAnnotations annotations;  // empty: nothing written over the curves
};

// The curves of the current level. A channel is drawn over the samples it holds, so an array
// shorter than the view (a channel never filled) gives a shorter curve or none; a group whose
// scale has no height (a stack never set up) is left out.
ChartScene BuildChartScene(const TraceState& trace, const ViewStack& stack);

}  // namespace kelvara
