/*
 * Sets each group's vertical range from its channels that are on, writes the full view at level 0
 * of the stack, then makes the group with the strictly widest span the reference. The group ranges
 * are stored first because the level-0 views copy them and ChooseReference reads those views.
 */
#include "chart/chart_scales.h"

#include <algorithm>

namespace kelvara {

namespace {

void SetGroupRange(TraceState& trace, ChannelGroup group) {
  float top = 0;
  float span = 0;
  bool any = false;
  // Top and span are maxima taken separately: channels with top 10, span 20 and top 5, span 30
  // give the group top 10 and span 30.
  for (Channel c : GroupChannels(group)) {
    if (!IsTrue(trace.ChannelOn[c])) continue;
    top = any ? std::max(top, trace.RangeTop(c)) : trace.RangeTop(c);
    span = any ? std::max(span, trace.RangeSpan(c)) : trace.RangeSpan(c);
    any = true;
  }
  // Also reached when no channel of the group is on.
  if (span == 0) {
    span = 0.1f;
    top = 0.05f;
  }
  trace.GroupTop(group) = top;
  trace.GroupSpan(group) = span;
}

// Refreshes the two ratios that involve the chosen group; the third ratio keeps its earlier value.
void ChooseReference(ViewStack& s, ChannelGroup group) {
  s.RefGroup = static_cast<std::int16_t>(group);
  switch (group) {
    case ChannelGroup::kPosition:
      s.CurPerPos = s.CurViewHeight[0] / s.PosViewHeight[0];
      s.VelPerPos = s.VelViewHeight[0] / s.PosViewHeight[0];
      break;
    case ChannelGroup::kVelocity:
      s.CurPerVel = s.CurViewHeight[0] / s.VelViewHeight[0];
      s.VelPerPos = s.VelViewHeight[0] / s.PosViewHeight[0];
      break;
    case ChannelGroup::kCurrent:
      s.CurPerVel = s.CurViewHeight[0] / s.VelViewHeight[0];
      s.CurPerPos = s.CurViewHeight[0] / s.PosViewHeight[0];
      break;
  }
  s.RefViewTop[0] = s.ViewTop(group)[0];
  s.RefViewHeight[0] = s.ViewHeight(group)[0];
}

}  // namespace

void SetupChartScales(TraceState& trace, ViewStack& stack) {
  for (int g = 0; g < kGroupCount; ++g) SetGroupRange(trace, static_cast<ChannelGroup>(g));

  stack.ZoomLevel = 0;
  stack.ViewLeft[0] = 0;
  // Counts steps between samples, so 1000 samples give a width of 999.
  stack.ViewWidth[0] = static_cast<std::int16_t>(std::max(0, trace.TraceLen - 1));
  for (int g = 0; g < kGroupCount; ++g) {
    const auto group = static_cast<ChannelGroup>(g);
    stack.ViewTop(group)[0] = trace.GroupTop(group);
    stack.ViewHeight(group)[0] = -trace.GroupSpan(group);
  }

  const float p = trace.PosGroupSpan;
  const float v = trace.VelGroupSpan;
  const float c = trace.CurGroupSpan;
  if (p > v && p > c) {
    ChooseReference(stack, ChannelGroup::kPosition);
  } else if (v > c && p < v) {
    ChooseReference(stack, ChannelGroup::kVelocity);
  } else if (v < c && p < c) {
    ChooseReference(stack, ChannelGroup::kCurrent);
  } else if (stack.RefViewHeight[0] == 0) {
    // A flat trace gives three default spans of 0.1 that all tie as widest, so position is chosen.
    const float widest = std::max({p, v, c});
    ChooseReference(stack, p == widest   ? ChannelGroup::kPosition
                           : v == widest ? ChannelGroup::kVelocity
                                         : ChannelGroup::kCurrent);
  }
}

}  // namespace kelvara
