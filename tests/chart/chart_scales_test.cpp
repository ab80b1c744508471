// Group scales, the full view and the choice of the reference group.
#include <gtest/gtest.h>

#include <ostream>

#include "chart/chart_scales.h"

namespace kelvara {
namespace {

// Each test starts from a TraceState with its startup channel set and a 200-sample trace, plus a
// default ViewStack. SetupChartScales reads the trace and writes group tops and spans back into
// it, and writes views, the reference group and the ratios into the stack.
class ChartScalesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    trace.SetStartupValues();  // p_err, v_bak, i_bak on
    // 200 samples give a full view 199 wide, which is the index of the last sample, as the first
    // test checks.
    trace.TraceLen = 200;
  }
  // Sets a range that is symmetric about zero: a top of 10 gives a span of 20. The views store the
  // height as minus the span, so a span of 20 becomes a height of -20.
  void Range(Channel c, float top) {
    trace.RangeTop(c) = top;
    trace.RangeSpan(c) = 2 * top;
  }
  // Tops of p_err, v_bak and i_bak; spans twice as much.
  void Ranges(float pos, float vel, float cur) {
    Range(kPErr, pos);
    Range(kVBak, vel);
    Range(kIBak, cur);
  }

  TraceState trace;
  ViewStack stack;
};

// The position group sees p_err (top 10, span 20) and p_bak (top 8, span 30). It takes top 10 and
// span 30, even though they come from different channels. Velocity's span of 600 is the widest, so
// group 1 becomes the reference. The ratios are quotients of spans: 80 / 600 and 600 / 30.
TEST_F(ChartScalesTest, FullViewAndGroupScalesFromTheChannelsThatAreOn) {
  trace.ChannelOn[kPBak] = kTrue;
  Range(kPErr, 10);
  trace.RangeTop(kPBak) = 8;
  trace.RangeSpan(kPBak) = 30;  // the group takes the largest top and the largest span
  Range(kPRef, 500);            // off: ignored
  Range(kVBak, 300);
  Range(kIBak, 40);
  // A leftover zoom level; setting up the scales must bring the stack back to level 0, the full
  // view.
  stack.ZoomLevel = 6;

  SetupChartScales(trace, stack);

  EXPECT_EQ(trace.PosGroupTop, 10);
  EXPECT_EQ(trace.PosGroupSpan, 30);
  EXPECT_EQ(stack.ZoomLevel, 0);
  EXPECT_EQ(stack.ViewLeft[0], 0);
  EXPECT_EQ(stack.ViewWidth[0], 199);
  EXPECT_EQ(stack.PosViewTop[0], 10);
  EXPECT_EQ(stack.PosViewHeight[0], -30);
  EXPECT_EQ(stack.VelViewTop[0], 300);
  EXPECT_EQ(stack.VelViewHeight[0], -600);
  EXPECT_EQ(stack.CurViewTop[0], 40);
  EXPECT_EQ(stack.CurViewHeight[0], -80);
  EXPECT_EQ(stack.RefGroup, 1);
  EXPECT_EQ(stack.RefViewTop[0], 300);
  EXPECT_EQ(stack.RefViewHeight[0], -600);
  EXPECT_FLOAT_EQ(stack.CurPerVel, 80.0f / 600.0f);
  EXPECT_FLOAT_EQ(stack.VelPerPos, 600.0f / 30.0f);
}

// One row per trace: the three group tops, the expected reference group and the three ratios. Only
// the two ratios that involve the chosen group are refreshed, so a -1 expects the preset value to
// survive.
struct ReferenceCase {
  float pos, vel, cur;
  int group;
  float curPerPos, curPerVel, velPerPos;  // the ratios that group refreshes; -1 = kept
};
// Prints a parameter as its three tops in the test output instead of as raw bytes.
void PrintTo(const ReferenceCase& c, std::ostream* os) {
  *os << "tops " << c.pos << ' ' << c.vel << ' ' << c.cur;
}

class ReferenceChoiceTest : public ChartScalesTest,
                            public ::testing::WithParamInterface<ReferenceCase> {};

// Presets the reference group and all three ratios to values that setup cannot produce, so the
// checks can see which ones were rewritten. The reference view must then match the chosen group's
// level-0 view.
TEST_P(ReferenceChoiceTest, WidestSpanIsTheReference) {
  const ReferenceCase& c = GetParam();
  stack.RefViewHeight[0] = -1;  // a reference chosen earlier
  stack.RefGroup = 7;
  stack.CurPerPos = stack.CurPerVel = stack.VelPerPos = -1;
  Ranges(c.pos, c.vel, c.cur);
  SetupChartScales(trace, stack);
  EXPECT_EQ(stack.RefGroup, c.group);
  EXPECT_FLOAT_EQ(stack.CurPerPos, c.curPerPos);
  EXPECT_FLOAT_EQ(stack.CurPerVel, c.curPerVel);
  EXPECT_FLOAT_EQ(stack.VelPerPos, c.velPerPos);
  const auto group = static_cast<ChannelGroup>(c.group);
  EXPECT_EQ(stack.RefViewTop[0], stack.ViewTop(group)[0]);
  EXPECT_EQ(stack.RefViewHeight[0], stack.ViewHeight(group)[0]);
}

// Spans are twice the tops. In the first row, position's 80 beats 20 and 40, so current per
// position is 40 / 80 = 0.5 and velocity per position is 20 / 80 = 0.25. In the last row,
// current's span of 6 over the default 0.1 gives 60.
INSTANTIATE_TEST_SUITE_P(Cases, ReferenceChoiceTest,
                         ::testing::Values(ReferenceCase{40, 10, 20, 0, 0.5f, -1, 0.25f},
                                           ReferenceCase{10, 40, 20, 1, -1, 0.5f, 4.0f},
                                           ReferenceCase{10, 20, 40, 2, 4.0f, 2.0f, -1},
                                           // the empty groups take span 0.1
                                           ReferenceCase{0, 0, 3, 2, 60.0f, 60.0f, -1}));

// The first setup makes velocity the reference. The second gives position and velocity the same
// span of 100. The reference, its view and its ratios stay as they were, while the group views are
// rebuilt.
TEST_F(ChartScalesTest, TieKeepsThePreviousReference) {
  Ranges(10, 300, 40);
  SetupChartScales(trace, stack);
  ASSERT_EQ(stack.RefGroup, 1);
  // A copy of the whole stack, so the later checks compare against the values left by the first
  // setup.
  const ViewStack before = stack;

  Ranges(50, 50, 20);  // position and velocity share the widest span
  SetupChartScales(trace, stack);

  EXPECT_EQ(stack.RefGroup, 1);
  EXPECT_EQ(stack.RefViewTop[0], before.RefViewTop[0]);
  EXPECT_EQ(stack.RefViewHeight[0], before.RefViewHeight[0]);
  EXPECT_EQ(stack.CurPerVel, before.CurPerVel);
  EXPECT_EQ(stack.VelPerPos, before.VelPerPos);
  EXPECT_EQ(stack.VelViewTop[0], 50);  // the groups themselves are new
  EXPECT_EQ(stack.PosViewHeight[0], -100);
}

// With no earlier reference, a tie goes to the lowest group number. Three idle groups each get top
// 0.05 and span 0.1, so position wins and both ratios are 0.1 / 0.1 = 1.
TEST_F(ChartScalesTest, TieBeforeAnyReferenceTakesTheFirstTiedGroup) {
  Ranges(0, 0, 0);  // an idle drive: three default scales
  SetupChartScales(trace, stack);
  EXPECT_EQ(stack.RefGroup, 0);
  EXPECT_FLOAT_EQ(stack.RefViewTop[0], 0.05f);
  EXPECT_FLOAT_EQ(stack.RefViewHeight[0], -0.1f);
  EXPECT_FLOAT_EQ(stack.CurPerPos, 1);
  EXPECT_FLOAT_EQ(stack.VelPerPos, 1);

  // A new stack, so the reference chosen above cannot decide this tie; velocity and current tie at
  // 60 and velocity, the lower number, wins.
  ViewStack fresh;
  Ranges(0, 30, 30);
  SetupChartScales(trace, fresh);
  EXPECT_EQ(fresh.RefGroup, 1);
  EXPECT_EQ(fresh.RefViewHeight[0], -60);
}

TEST_F(ChartScalesTest, OnlyVelocityChannelsOn) {
  trace.ChannelOn.fill(kFalse);
  trace.ChannelOn[kVErr] = kTrue;
  trace.ChannelOn[kVRef] = kTrue;
  Ranges(100, 100, 100);  // p_err and i_bak are off
  trace.RangeTop(kVErr) = 5;
  trace.RangeSpan(kVErr) = 10;
  trace.RangeTop(kVRef) = 7;
  trace.RangeSpan(kVRef) = 14;

  SetupChartScales(trace, stack);

  EXPECT_FLOAT_EQ(trace.PosGroupTop, 0.05f);
  EXPECT_FLOAT_EQ(trace.PosGroupSpan, 0.1f);
  EXPECT_FLOAT_EQ(trace.CurGroupTop, 0.05f);
  EXPECT_FLOAT_EQ(trace.CurGroupSpan, 0.1f);
  EXPECT_EQ(trace.VelGroupSpan, 14);
  EXPECT_EQ(stack.RefGroup, 1);
  EXPECT_FLOAT_EQ(stack.VelPerPos, 140);
}

// Lengths 1 and 0 would give last-sample widths of 0 and -1; the width is held at 0 for both.
TEST_F(ChartScalesTest, ShortTraceGivesAnEmptyViewNotANegativeOne) {
  for (std::int16_t len : {1, 0}) {
    trace.TraceLen = len;
    SetupChartScales(trace, stack);
    EXPECT_EQ(stack.ViewWidth[0], 0) << len;
  }
}

}  // namespace
}  // namespace kelvara
