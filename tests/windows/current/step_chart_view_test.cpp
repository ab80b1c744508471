// The current chart's zoom stack: boxes, clicks, the right button and the clamps, in chart
// units.
#include "windows/current/step_chart_view.h"

#include <gtest/gtest.h>

namespace kelvara {
namespace {

// A position in chart units: x in samples, y in amperes, the units the view's mouse calls take.
struct Point {
  float x, y;
};

// Level 0 after a Start with an amplitude of 1 A: samples 0..199, +3 .. -3 A.
StepChartView WholeRecording() {
  // A top of 3 A gives Top 3 and Height -6, so the view spans +3 to -3; 200 samples give Left 0
  // and Width 199.
  StepChartView v;
  v.Reset(3.0f, 200);
  return v;
}

// One complete left-button drag (down, a single move, then up) so that the release ends the box at
// the move's point.
void Box(StepChartView& v, Point from, Point to) {
  v.MouseDown(kMouseLeft, from.x, from.y);
  v.MouseMove(kMouseLeft, to.x, to.y);
  v.MouseUp(kMouseLeft, to.x, to.y);
}

// Starting from level 4 shows that Reset also drops any zoom already in place.
TEST(StepChartView, ResetShowsTheWholeRecordingSymmetricAboutZero) {
  StepChartView v;
  v.ZoomLevel = 4;
  v.Reset(1.5f, 200);
  EXPECT_EQ(v.ZoomLevel, 0);
  EXPECT_EQ(v.Top(), 1.5f);
  // Height is negative because the view runs downward from Top: 1.5 to -1.5.
  EXPECT_EQ(v.Height(), -3.0f);
  EXPECT_EQ(v.Left(), 0);
  EXPECT_EQ(v.Width(), 199);
}

// What a box should give at level 1: Left and Width in samples, Top and Height in amperes.
struct BoxCase {
  const char* name;
  Point from, to;
  int left, width;
  float top, height;
};

class StepChartBox : public ::testing::TestWithParam<BoxCase> {};

TEST_P(StepChartBox, ZoomsOneLevelIn) {
  const BoxCase& c = GetParam();
  StepChartView v = WholeRecording();
  Box(v, c.from, c.to);
  ASSERT_EQ(v.ZoomLevel, 1);
  EXPECT_EQ(v.Left(), c.left);
  EXPECT_EQ(v.Width(), c.width);
  EXPECT_FLOAT_EQ(v.Top(), c.top);
  EXPECT_FLOAT_EQ(v.Height(), c.height);
  EXPECT_EQ(v.ViewTop[0], 3.0f) << "the level below stays as it was";
}

// DownRight: 10.4 rounds to Left 10, Width is |60.6 - 10.4| = 50.2 rounded to 50, Top is the
// higher y of 2.5, and Height is -1 - 2.5 = -3.5. UpLeft expects the same values, so the drag
// direction does not matter.
INSTANTIATE_TEST_SUITE_P(
    Cases, StepChartBox,
    ::testing::Values(
        BoxCase{"DownRight", {10.4f, 2.5f}, {60.6f, -1.0f}, 10, 50, 2.5f, -3.5f},
        BoxCase{"UpLeft", {60.6f, -1.0f}, {10.4f, 2.5f}, 10, 50, 2.5f, -3.5f},
        // Halves round to even: 10.5 -> 10, |30.5 - 10.5| = 20.
        BoxCase{"HalvesToEven", {10.5f, 1.0f}, {30.5f, 0.0f}, 10, 20, 1.0f, -1.0f},
        // A release outside the view is held at its edges: 199 and -3.
        BoxCase{"ReleasedBeyondTheBottomRight", {150.0f, 1.0f}, {500.0f, -10.0f}, 150, 49, 1.0f, -4.0f},
        BoxCase{"ReleasedBeyondTheTopLeft", {50.0f, -1.0f}, {-40.0f, 9.0f}, 0, 50, 3.0f, -4.0f},
        // The smallest box that still zooms.
        BoxCase{"FiveSamplesAndFiveMilliamps", {20.0f, 0.005f}, {25.0f, 0.0f}, 20, 5, 0.005f, -0.005f}),
    [](const auto& info) { return std::string(info.param.name); });

// 151.5 rounds to the even 152, and |199 - 151.5| = 47.5 also rounds to the even 48.
TEST(StepChartView, RoundedEdgesMayReachOnePastTheLastSample) {
  StepChartView v = WholeRecording();
  Box(v, {151.5f, 1.0f}, {199.0f, 0.0f});
  EXPECT_EQ(v.Left(), 152);
  EXPECT_EQ(v.Width(), 48);  // 152 + 48 = 200: the chart draws up to sample 199 only
}

// The loop expects levels 2, 1 and 0 in turn and takes small[0], small[1] and small[2] in that
// order.
TEST(StepChartView, ASmallBoxOrAClickStepsOneLevelOut) {
  StepChartView v = WholeRecording();
  Box(v, {10, 2}, {100, -2});
  Box(v, {20, 1}, {60, -1});
  Box(v, {30, 0.5f}, {50, -0.5f});
  ASSERT_EQ(v.ZoomLevel, 3);
  const Point small[][2] = {{{30, 0}, {30, 0}},           // a click
                            {{30, 0.3f}, {34.9f, -0.3f}},  // under 5 samples wide
                            {{30, 0.1f}, {45, 0.096f}}};   // under 5 mA high
  for (int expected = 2; expected >= 0; --expected) {
    const auto& box = small[2 - expected];
    Box(v, box[0], box[1]);
    EXPECT_EQ(v.ZoomLevel, expected);
  }
  Box(v, {30, 0}, {30, 0});
  EXPECT_EQ(v.ZoomLevel, 0) << "a click at the whole recording changes nothing";
  EXPECT_EQ(v.Width(), 199);
}

// The right button sets ZoomLevel back to 0 without clearing the stored views. A click at level 0
// then still has no level to step out to.
TEST(StepChartView, RightButtonReturnsToTheWholeRecordingKeepingTheStack) {
  StepChartView v = WholeRecording();
  Box(v, {10, 2}, {100, -2});
  Box(v, {20, 1}, {60, -1});
  v.MouseDown(kMouseRight, 40, 0);
  EXPECT_EQ(v.ZoomLevel, 0);
  EXPECT_EQ(v.ViewLeft[2], 20) << "deeper views stay until a box overwrites them";
  Box(v, {40, 0}, {40, 0});
  EXPECT_EQ(v.ZoomLevel, 0);
}

// Fourteen boxes covering the whole view fill the stack. At level 14 a large box is ignored, but a
// click still steps out one level.
TEST(StepChartView, StopsZoomingAtLevelFourteen) {
  StepChartView v = WholeRecording();
  for (int i = 0; i < 14; ++i) Box(v, {0, 3}, {199, -3});
  ASSERT_EQ(v.ZoomLevel, 14);
  Box(v, {10, 1}, {100, -1});
  EXPECT_EQ(v.ZoomLevel, 14);
  EXPECT_EQ(v.Width(), 199) << "a large box at the top level leaves the view as it is";
  Box(v, {10, 1}, {10, 1});
  EXPECT_EQ(v.ZoomLevel, 13);
}

// Only a move with the left button alone updates the box. The release keeps Dragging set, and only
// a move with no button clears it.
TEST(StepChartView, DraggingFollowsTheLeftButtonAlone) {
  StepChartView v = WholeRecording();
  v.MouseDown(kMouseLeft, 10, 1);
  v.MouseMove(kMouseLeft, 40, -1);
  EXPECT_TRUE(IsTrue(v.Dragging));
  EXPECT_EQ(v.BoxX2, 40);
  v.MouseMove(kMouseLeft | kMouseRight, 90, -2);  // two buttons: nothing
  EXPECT_TRUE(IsTrue(v.Dragging));
  EXPECT_EQ(v.BoxX2, 40);
  v.MouseUp(kMouseLeft, 40, -1);
  EXPECT_TRUE(IsTrue(v.Dragging)) << "the box stays drawn until the mouse moves freely";
  v.MouseMove(kMouseNone, 50, 0);
  EXPECT_FALSE(IsTrue(v.Dragging));
}

// A middle-button press and releases of the right or middle button leave the level-1 zoom
// unchanged.
TEST(StepChartView, OtherButtonsDoNothing) {
  StepChartView v = WholeRecording();
  Box(v, {10, 2}, {100, -2});
  v.MouseDown(kMouseMiddle, 50, 0);
  v.MouseUp(kMouseRight, 50, 0);
  v.MouseUp(kMouseMiddle, 50, 0);
  EXPECT_EQ(v.ZoomLevel, 1);
}

}  // namespace
}  // namespace kelvara
