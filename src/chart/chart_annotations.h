#pragma once
// What the chart writes over its curves so that a person can read them without the mouse:
// the range of each visible group in the current view, at the frame's edges, the time span of
// the view, and a legend naming each visible curve in its colour. Pure: the renderer paints it.
#include <QString>

#include <vector>

#include "chart/view_stack.h"
#include "trace/trace_state.h"

namespace kelvara {

struct AxisRangeText {
  ChannelGroup group = ChannelGroup::kPosition;
  QString top;     // "P 1200 counts": the value at the frame's top edge
  QString bottom;  // at its bottom edge
};

struct ChartAnnotations {
  std::vector<AxisRangeText> ranges;  // one per visible group, position first
  QString timeSpan;                   // "0 – 1200 ms"
  std::vector<Channel> legend;        // the visible curves, in drawing order
  bool empty() const { return ranges.empty() && legend.empty(); }
};

// The unit each group is shown in.
QString GroupUnit(ChannelGroup group);
// A value as the axis shows it: whole numbers up to 5 digits, else 4 significant digits.
QString AxisNumber(double value);

// From the trace's visible channels and the stack's current level; `samplePeriodMs` gives the
// time span (0: none).
ChartAnnotations BuildChartAnnotations(const TraceState& trace, const ViewStack& stack,
                                       double samplePeriodMs);

}  // namespace kelvara
