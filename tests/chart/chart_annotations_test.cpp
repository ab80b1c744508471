// What the chart writes over its curves: each visible group's range in the current view, the
// time span, and the legend of the visible curves.
#include "chart/chart_annotations.h"

#include <gtest/gtest.h>

#include "chart/chart_scales.h"
#include "chart/zoom.h"
#include "support/qt_print.h"

namespace kelvara {
namespace {

TEST(AxisNumber, Formats) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {{0, "0"},         {-0.0, "0"},       {1200, "1200"},   {-35.4, "-35.4"},
                        {123.6, "124"},   {0.125, "0.125"},  {2.5e6, "2.5e+06"}, {-99999, "-99999"}};
  for (const Case& c : cases) EXPECT_EQ(AxisNumber(c.value), QString::fromLatin1(c.text)) << c.value;
}

struct Captured {
  Captured() {
    trace.SetStartupValues();
    trace.TraceLen = 200;
    for (Channel c : {kPErr, kVBak, kIBak}) trace.ChannelData[c].assign(200, 0.0f);
    for (int i = 0; i < 200; ++i) {
      trace.ChannelData[kPErr][i] = static_cast<float>(i % 20 - 10);
      trace.ChannelData[kVBak][i] = static_cast<float>(i * 5);
      trace.ChannelData[kIBak][i] = static_cast<float>(1000 - i);
    }
    trace.AxisTop = 0;
    for (Channel c : {kPErr, kVBak, kIBak}) {
      // Ranges as the decoder sets them.
      float top = -1e9f, bottom = 1e9f;
      for (float v : trace.ChannelData[c]) {
        top = std::max(top, v);
        bottom = std::min(bottom, v);
      }
      trace.RangeTop(c) = top;
      trace.RangeSpan(c) = top - bottom;
      const ChannelGroup g = kChannels[c].group;
      trace.GroupTop(g) = top;
      trace.GroupSpan(g) = top - bottom;
    }
    SetupChartScales(trace, stack);
  }
  TraceState trace;
  ViewStack stack;
};

TEST(ChartAnnotations, VisibleGroupsTheirRangesTheTimeSpanAndTheLegend) {
  Captured c;
  const ChartAnnotations a = BuildChartAnnotations(c.trace, c.stack, 5.0);
  ASSERT_EQ(a.ranges.size(), 3u);
  EXPECT_EQ(a.ranges[0].group, ChannelGroup::kPosition);
  EXPECT_TRUE(a.ranges[0].top.endsWith(" counts"));
  EXPECT_TRUE(a.ranges[1].top.endsWith(" r/min"));
  EXPECT_TRUE(a.ranges[2].bottom.endsWith(" mA"));
  EXPECT_EQ(a.timeSpan, QString::fromUtf8("0 – 995 ms"));  // 199 steps of 5 ms
  EXPECT_EQ(a.legend, (std::vector<Channel>{kPErr, kVBak, kIBak}));

  // A hidden curve leaves the legend; a group with none left leaves the ranges.
  c.trace.ChannelOn[kVBak] = kFalse;
  const ChartAnnotations hidden = BuildChartAnnotations(c.trace, c.stack, 5.0);
  EXPECT_EQ(hidden.legend, (std::vector<Channel>{kPErr, kIBak}));
  ASSERT_EQ(hidden.ranges.size(), 2u);
  EXPECT_EQ(hidden.ranges[1].group, ChannelGroup::kCurrent);
}

TEST(ChartAnnotations, FollowTheZoom) {
  Captured c;
  const ChartAnnotations whole = BuildChartAnnotations(c.trace, c.stack, 5.0);
  // A box over the middle of the chart, in the reference group's units.
  const int level = c.stack.Level();
  const float top = c.stack.RefViewTop[level];
  const float height = c.stack.RefViewHeight[level];
  ZoomPressLeft(c.stack, 50, top + height * 0.25f);
  ZoomDrag(c.stack, 100, top + height * 0.75f);
  ZoomRelease(c.stack, 100, top + height * 0.75f, top, c.trace.TraceLen);
  ASSERT_EQ(c.stack.Level(), 1);
  const ChartAnnotations zoomed = BuildChartAnnotations(c.trace, c.stack, 5.0);
  EXPECT_NE(zoomed.timeSpan, whole.timeSpan);
  EXPECT_NE(zoomed.ranges[0].top, whole.ranges[0].top);
}

TEST(ChartAnnotations, NothingBeforeTheFirstSetUp) {
  TraceState trace;
  trace.SetStartupValues();
  EXPECT_TRUE(BuildChartAnnotations(trace, ViewStack{}, 5.0).empty());
}

}  // namespace
}  // namespace kelvara
