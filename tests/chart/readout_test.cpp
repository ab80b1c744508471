// The cursor read-out: values of all three groups at the cursor's height, and their texts.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

#include "chart/chart_scales.h"
#include "chart/readout.h"
#include "chart/zoom.h"

namespace kelvara {
namespace {

// Rounds halves away from zero, so 2.5 gives 3 and -2.5 gives -3. -0.4 shows as 0 without a sign.
// NaN and infinity give empty text.
TEST(FormatWhole, NumberFormatZero) {
  struct Case {
    double value;
    const char* text;
  };
  for (Case c : {Case{0, "0"}, Case{0.5, "1"}, Case{-0.5, "-1"}, Case{1.49, "1"}, Case{2.5, "3"},
                 Case{-2.5, "-3"}, Case{-0.4, "0"}, Case{-1333333.375, "-1333333"},
                 Case{123456.7, "123457"}, Case{NAN, ""}, Case{INFINITY, ""}}) {
    EXPECT_EQ(FormatWhole(c.value), QString::fromLatin1(c.text)) << c.value;
  }
}

struct ReadOutCase {
  const char* what;
  float pos, vel, cur;  // group tops; spans twice as much
};
void PrintTo(const ReadOutCase& c, std::ostream* os) { *os << c.what << " reference"; }

// At the top edge of the chart every group reads its own top, at the bottom edge its bottom,
// at any level, whichever group is the reference.
class ReadOutTest : public ::testing::TestWithParam<ReadOutCase> {};

// The stack is zoomed once, over samples 20..90 and from 0.8 to -0.2 of the reference top. At both
// levels, each group must then read its own view edge at the reference's top and bottom.
TEST_P(ReadOutTest, EachGroupReadsItsOwnScale) {
  TraceState trace;
  trace.SetStartupValues();
  trace.TraceLen = 200;
  const ReadOutCase& c = GetParam();
  for (auto [ch, top] : {std::pair{kPErr, c.pos}, {kVBak, c.vel}, {kIBak, c.cur}}) {
    trace.RangeTop(ch) = top;
    trace.RangeSpan(ch) = 2 * top;
  }
  ViewStack stack;
  SetupChartScales(trace, stack);
  ZoomPressLeft(stack, 20, stack.RefViewTop[0] * 0.8f);
  ASSERT_EQ(ZoomRelease(stack, 90, stack.RefViewTop[0] * -0.2f, stack.RefViewTop[0], 200),
            ZoomOutcome::kZoomedIn);

  for (int level : {0, 1}) {
    SCOPED_TRACE(level);
    stack.ZoomLevel = static_cast<std::int16_t>(level);
    const float top = stack.RefViewTop[level];
    const float bottom = top + stack.RefViewHeight[level];
    for (bool atTop : {true, false}) {
      const ReadOut r = ComputeReadOut(stack, 0, atTop ? top : bottom, top, trace.TraceTime);
      const auto edge = [&](ChannelGroup g) {
        return stack.ViewTop(g)[level] + (atTop ? 0 : stack.ViewHeight(g)[level]);
      };
      // The tolerance is relative, with a floor of 1e-5, so values near zero are not held to a
      // tighter bound than that.
      const auto near = [](float v) { return 1e-5f * std::max(1.0f, std::fabs(v)); };
      EXPECT_NEAR(r.position, edge(ChannelGroup::kPosition), near(r.position)) << atTop;
      EXPECT_NEAR(r.velocity, edge(ChannelGroup::kVelocity), near(r.velocity)) << atTop;
      EXPECT_NEAR(r.current, edge(ChannelGroup::kCurrent), near(r.current)) << atTop;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(References, ReadOutTest,
                         ::testing::Values(ReadOutCase{"position", 900, 30, 4},
                                           ReadOutCase{"velocity", 7, 3000, 40},
                                           ReadOutCase{"current", 7, 300, 4000}));

// Velocity is the reference, so the cursor value -20 is the velocity itself. The other groups
// convert the distance below the reference top: (-20 - 300) / 2 + 10 = -150 for position and (-20
// - 300) * 0.5 + 40 = -120 for current. The time 497.5 rounds to 498.
TEST(ReadOut, TimeOfTheSampleAndTheTexts) {
  ViewStack stack;
  stack.RefGroup = 1;
  stack.VelPerPos = 2;
  stack.CurPerVel = 0.5f;
  stack.PosViewTop[0] = 10;
  stack.CurViewTop[0] = 40;
  const ReadOut r = ComputeReadOut(stack, 99.5f, -20, 300, 10);
  EXPECT_EQ(r.velocity, -20);
  EXPECT_EQ(r.position, -160 + 10);
  EXPECT_EQ(r.current, -160 + 40);
  EXPECT_EQ(r.timeMs, 497.5);
  const ReadOutTexts t = FormatReadOut(r);
  EXPECT_EQ(t.current, "I:-120");
  EXPECT_EQ(t.velocity, "V:-20");
  EXPECT_EQ(t.position, "P:-150");
  EXPECT_EQ(t.time, "T:498");
}

// A stack that was never set up must give finite values with each of the three groups as the
// reference.
TEST(ReadOut, StackNeverSetUpReadsWithoutDividingByZero) {
  ViewStack stack;
  for (std::int16_t group : {0, 1, 2}) {
    stack.RefGroup = group;
    const ReadOut r = ComputeReadOut(stack, 3, 5, 0, 10);
    EXPECT_TRUE(std::isfinite(r.position) && std::isfinite(r.velocity) &&
                std::isfinite(r.current))
        << group;
  }
}

}  // namespace
}  // namespace kelvara
