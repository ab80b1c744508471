/*
 * Turns the current level of the view stack into one polyline per channel that is on, in fractions
 * of the chart area, each in its own group's scale for that level.
 */
#include "chart/chart_scene.h"

#include <algorithm>

namespace kelvara {

ChartScene BuildChartScene(const TraceState& trace, const ViewStack& stack) {
  ChartScene scene;
  const int level = stack.Level();
  const int first = std::max(0, static_cast<int>(stack.ViewLeft[level]));
  const int last = stack.ViewLeft[level] + stack.ViewWidth[level];
  for (Channel channel : kBufferOrder) {
    if (!IsTrue(trace.ChannelOn[channel])) continue;
    const ChannelGroup group = kChannels[channel].group;
    const ChartScale scale{static_cast<float>(stack.ViewLeft[level]), stack.ViewTop(group)[level],
                           static_cast<float>(stack.ViewWidth[level]),
                           stack.ViewHeight(group)[level]};
    if (!scale.HasWidth() || !scale.HasHeight()) continue;
    const std::vector<float>& data = trace.ChannelData[channel];
    // A channel with 50 samples in a view of samples 0 to 99 stops at sample 49; fewer than two
    // points give no segment, so the curve is skipped.
    const int end = std::min(last, static_cast<int>(data.size()) - 1);
    if (end <= first) continue;
    CurvePath curve{channel, scale, {}};
    curve.points.reserve(static_cast<std::size_t>(end - first + 1));
    for (int i = first; i <= end; ++i) {
      curve.points.push_back(scale.ToFraction(i, data[static_cast<std::size_t>(i)]));
    }
    scene.curves.push_back(std::move(curve));
  }
  return scene;
}

}  // namespace kelvara
