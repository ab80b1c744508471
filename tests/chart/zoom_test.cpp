// The zoom box on the view stack: zoom in, one level out, full view, and the clamps.
#include <gtest/gtest.h>

#include <ostream>

#include "chart/chart_scales.h"
#include "chart/zoom.h"

namespace kelvara {
namespace {

// A 200-sample trace whose reference is the velocity group (top 300, height -600).
class ZoomTest : public ::testing::Test {
 protected:
  // With tops 10, 300 and 40, velocity's span of 600 is the widest, so it becomes the reference,
  // as the class comment states.
  void SetUp() override {
    trace.SetStartupValues();
    trace.TraceLen = 200;
    SetRanges(10, 300, 40);
  }
  // Sets every range symmetric about zero, then reruns the setup, so the stack's views and
  // reference follow the new tops.
  void SetRanges(float pos, float vel, float cur) {
    for (auto [c, top] : {std::pair{kPErr, pos}, {kVBak, vel}, {kIBak, cur}}) {
      trace.RangeTop(c) = top;
      trace.RangeSpan(c) = 2 * top;
    }
    SetupChartScales(trace, stack);
  }
  // Presses, drags and releases at the end corner. The release gets the current level's reference
  // top and the trace length, which limits the box to the last sample.
  ZoomOutcome Box(float x1, float y1, float x2, float y2) {
    ZoomPressLeft(stack, x1, y1);
    ZoomDrag(stack, x2, y2);
    return ZoomRelease(stack, x2, y2, stack.RefViewTop[stack.Level()], trace.TraceLen);
  }

  TraceState trace;
  ViewStack stack;
};

// The box from (20, 200) to (80, -100) becomes left 20, width 60, top 200 and height -300.
// Velocity is the reference, so its view equals the reference view.
TEST_F(ZoomTest, DragFrom20To80ShowsThoseSamples) {
  EXPECT_EQ(Box(20, 200, 80, -100), ZoomOutcome::kZoomedIn);
  EXPECT_EQ(stack.ZoomLevel, 1);
  EXPECT_EQ(stack.ViewLeft[1], 20);
  EXPECT_EQ(stack.ViewWidth[1], 60);
  EXPECT_EQ(stack.RefViewTop[1], 200);
  EXPECT_EQ(stack.RefViewHeight[1], -300);
  EXPECT_EQ(stack.VelViewTop[1], 200);
  EXPECT_EQ(stack.VelViewHeight[1], -300);
}

// Corners given right to left give the same view: the left of 19.6 rounds to 20.
TEST_F(ZoomTest, BoxDrawnRightToLeftGivesTheSameView) {
  Box(80.4f, -100, 19.6f, 200);
  EXPECT_EQ(stack.ViewLeft[1], 20);
  EXPECT_EQ(stack.ViewWidth[1], 61);  // 60.8 rounds up
  EXPECT_EQ(stack.RefViewTop[1], 200);
}

// Width is rounded from the raw box, 80 - 20.5 = 59.5, not from the rounded left. Resetting the
// level to 0 lets the second box rewrite level 1.
TEST_F(ZoomTest, RoundsHalvesToEven) {
  Box(20.5f, 200, 80, -100);  // left 20.5 -> 20, width 59.5 -> 60
  EXPECT_EQ(stack.ViewLeft[1], 20);
  EXPECT_EQ(stack.ViewWidth[1], 60);
  stack.ZoomLevel = 0;
  Box(21.5f, 200, 80, -100);  // left 21.5 -> 22, width 58.5 -> 58
  EXPECT_EQ(stack.ViewLeft[1], 22);
  EXPECT_EQ(stack.ViewWidth[1], 58);
}

// Each case sits just under the limits that SmallestZoomBox shows passing: 5 samples wide and
// 0.005 high. At level 0 the box changes nothing; at level 2 it steps out to 1.
TEST_F(ZoomTest, SmallBoxStepsOneLevelOut) {
  struct Case {
    float width, height;
  };
  for (Case c : {Case{4, 100}, Case{4.99f, 100}, Case{60, 0.004f}, Case{0, 0}}) {
    SCOPED_TRACE(c.width);
    stack.ZoomLevel = 0;
    EXPECT_EQ(Box(50, 0, 50 + c.width, c.height), ZoomOutcome::kUnchanged);
    EXPECT_EQ(stack.ZoomLevel, 0);

    stack.ZoomLevel = 0;
    ASSERT_EQ(Box(10, 250, 150, -250), ZoomOutcome::kZoomedIn);
    ASSERT_EQ(Box(20, 200, 140, -200), ZoomOutcome::kZoomedIn);
    ASSERT_EQ(stack.ZoomLevel, 2);
    EXPECT_EQ(Box(50, 0, 50 + c.width, c.height), ZoomOutcome::kSteppedOut);
    EXPECT_EQ(stack.ZoomLevel, 1);
  }
}

TEST_F(ZoomTest, SmallestZoomBox) {
  EXPECT_EQ(Box(50, 0, 55, 0.005f), ZoomOutcome::kZoomedIn);
  EXPECT_EQ(stack.ViewWidth[1], 5);
}

// Level 1 spans samples 30..130 and heights 250..-250. A release at (500, -9000) clamps to (130,
// -250), so the box from 100 is 30 wide. A release at (-40, 9000) clamps to (30, 250), giving left
// 30 and width 70.
TEST_F(ZoomTest, ReleaseOutsideTheViewClampsTheCorner) {
  ASSERT_EQ(Box(30, 250, 130, -250), ZoomOutcome::kZoomedIn);  // level 1: 30..130
  ZoomPressLeft(stack, 100, 100);
  ZoomRelease(stack, 500, -9000, stack.RefViewTop[1], trace.TraceLen);
  EXPECT_EQ(stack.BoxX2, 130);
  EXPECT_EQ(stack.BoxY2, -250);
  EXPECT_EQ(stack.ViewLeft[2], 100);
  EXPECT_EQ(stack.ViewWidth[2], 30);

  // Back to level 1, so the second box is clamped to the same view as the first.
  stack.ZoomLevel = 1;
  ZoomPressLeft(stack, 100, 100);
  ZoomRelease(stack, -40, 9000, stack.RefViewTop[1], trace.TraceLen);
  EXPECT_EQ(stack.BoxX2, 30);
  EXPECT_EQ(stack.BoxY2, 250);
  EXPECT_EQ(stack.ViewLeft[2], 30);
  EXPECT_EQ(stack.ViewWidth[2], 70);
}

TEST_F(ZoomTest, RoundedBoxNeverEndsPastTheLastSample) {
  // 21.5 rounds to 22 and the width 177.5 to 178: 22 + 178 would be sample 200.
  EXPECT_EQ(Box(21.5f, 200, 199, -100), ZoomOutcome::kZoomedIn);
  EXPECT_EQ(stack.ViewLeft[1], 22);
  EXPECT_EQ(stack.ViewWidth[1], 177);
}

// Each pass zooms into the middle 80 % of the current view until kMaxZoomLevel. A 6-sample box,
// larger than the 5-sample minimum, is then refused, and the deepest view is kept.
TEST_F(ZoomTest, LevelFourteenRefusesToZoom) {
  for (int i = 0; i < kMaxZoomLevel; ++i) {
    const int l = stack.Level();
    const float left = stack.ViewLeft[l];
    const float width = stack.ViewWidth[l];
    const float top = stack.RefViewTop[l];
    const float height = stack.RefViewHeight[l];
    ASSERT_EQ(Box(left + 0.1f * width, top + 0.1f * height, left + 0.9f * width,
                  top + 0.9f * height),
              ZoomOutcome::kZoomedIn)
        << i;
  }
  ASSERT_EQ(stack.ZoomLevel, 14);
  const ViewStack before = stack;
  EXPECT_EQ(Box(stack.ViewLeft[14], stack.RefViewTop[14], stack.ViewLeft[14] + 6,
                stack.RefViewTop[14] + stack.RefViewHeight[14]),
            ZoomOutcome::kUnchanged);
  EXPECT_EQ(stack.ZoomLevel, 14);
  EXPECT_EQ(stack.ViewLeft[14], before.ViewLeft[14]);
  EXPECT_EQ(stack.ViewWidth[14], before.ViewWidth[14]);
  EXPECT_EQ(stack.RefViewTop[14], before.RefViewTop[14]);
}

// Three boxes fill levels 1 to 3, and two empty boxes step back to level 1. The next zoom rewrites
// level 2 only, so level 3 keeps the views it had.
TEST_F(ZoomTest, ZoomInOverwritesTheNextLevelOnly) {
  Box(10, 250, 150, -250);
  Box(20, 200, 140, -200);
  Box(30, 150, 130, -150);
  Box(50, 0, 50, 0);  // out to level 2
  Box(50, 0, 50, 0);  // out to level 1
  ASSERT_EQ(stack.ZoomLevel, 1);
  const ViewStack before = stack;
  Box(40, 100, 100, -100);
  EXPECT_EQ(stack.ZoomLevel, 2);
  EXPECT_EQ(stack.ViewLeft[2], 40);
  EXPECT_EQ(stack.RefViewTop[2], 100);
  EXPECT_EQ(stack.ViewLeft[3], before.ViewLeft[3]);
  EXPECT_EQ(stack.RefViewTop[3], before.RefViewTop[3]);
  EXPECT_EQ(stack.PosViewTop[3], before.PosViewTop[3]);
}

// Each reference group carries the other two along: every group's new scale shows the same
// part of the chart as the reference's.
struct CarryCase {
  const char* what;
  float pos, vel, cur;
};
void PrintTo(const CarryCase& c, std::ostream* os) { *os << c.what << " reference"; }

class ZoomCarryTest : public ZoomTest, public ::testing::WithParamInterface<CarryCase> {};

// Each group's new top is its old top moved down a quarter of its old height, and its new height
// is half the old one. The tolerance scales with the old span. This is checked from level 0 and
// again from level 1.
TEST_P(ZoomCarryTest, OtherGroupsFollowTheBox) {
  SetRanges(GetParam().pos, GetParam().vel, GetParam().cur);
  for (int step = 0; step < 2; ++step) {  // from level 0, then from level 1
    const int l = stack.Level();
    const float top = stack.RefViewTop[l];
    const float height = stack.RefViewHeight[l];
    // The box's top a quarter down, its height a half of the view's.
    ASSERT_EQ(Box(stack.ViewLeft[l] + 5, top + 0.25f * height, stack.ViewLeft[l] + 50,
                  top + 0.75f * height),
              ZoomOutcome::kZoomedIn);
    const int n = l + 1;
    for (int g = 0; g < kGroupCount; ++g) {
      const auto group = static_cast<ChannelGroup>(g);
      SCOPED_TRACE(g);
      const float oldTop = stack.ViewTop(group)[l];
      const float oldHeight = stack.ViewHeight(group)[l];
      EXPECT_NEAR(stack.ViewTop(group)[n], oldTop + 0.25f * oldHeight, 1e-4 * -oldHeight);
      EXPECT_NEAR(stack.ViewHeight(group)[n], 0.5f * oldHeight, 1e-4 * -oldHeight);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(References, ZoomCarryTest,
                         ::testing::Values(CarryCase{"position", 900, 30, 4},
                                           CarryCase{"velocity", 7, 3000, 40},
                                           CarryCase{"current", 7, 300, 4000}));

}  // namespace
}  // namespace kelvara
