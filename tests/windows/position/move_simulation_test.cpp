/*
 * Checks SimulateReference and EstimateMoveTime against the test opening profile. The reference
 * channel is checked at known samples. The feedback channel must equal reference minus error, and
 * the plot ranges must follow the peak. TraceTime changes the step per sample. Only the low byte
 * of the move length's high word reaches the simulation, while the estimate uses all of it. The
 * fixture gives each test a trace with startup values and a zeroed 200-sample error channel.
 */
#include "windows/position/move_simulation.h"

#include <gtest/gtest.h>

#include <limits>

#include "drive/opening_profile.h"

namespace kelvara {
namespace {

using test::OpeningProfile;

class SimulationTest : public ::testing::Test {
 protected:
  SimulationTest() {
    trace.SetStartupValues();
    trace.ChannelData[kPErr].assign(200, 0.0f);
  }
  TraceState trace;
};

TEST_F(SimulationTest, WorkedValuesOfTheOpeningProfile) {
  SimulateReference(trace, OpeningProfile(), 200);
  const auto& ref = trace.ChannelData[kPRef];
  ASSERT_EQ(ref.size(), 200u);
  // Samples 0 through 5 are the wait before the move; the ramp starts at sample 6.
  for (int i = 0; i <= 5; ++i) EXPECT_EQ(ref[i], 0.0f) << i;
  EXPECT_FLOAT_EQ(ref[6], 5.5f);
  EXPECT_FLOAT_EQ(ref[10], 127.5f);
  // The far end: reached at sample 159, a little short of 40000, held for 10 samples.
  const float far = ref[159];
  EXPECT_GT(far, 39000.0f);
  EXPECT_LT(far, 40000.0f);
  EXPECT_LT(ref[158], far);
  // Ten samples, 159 through 168, hold exactly the peak value before the return run.
  for (int i = 159; i <= 168; ++i) EXPECT_EQ(ref[i], far) << i;
  EXPECT_LT(ref[170], far) << "then it runs back";
  EXPECT_GT(ref[199], 0.0f);
}

TEST_F(SimulationTest, FeedbackIsReferenceMinusErrorAndRangesAreSet) {
  // i % 7 - 3 cycles through -3..3, so the subtraction is checked with negative, zero and positive
  // errors.
  for (int i = 0; i < 200; ++i) trace.ChannelData[kPErr][i] = static_cast<float>(i % 7) - 3;
  SimulateReference(trace, OpeningProfile(), 200);
  for (int i = 0; i < 200; ++i) {
    EXPECT_EQ(trace.ChannelData[kPBak][i], trace.ChannelData[kPRef][i] - trace.ChannelData[kPErr][i]);
  }
  const float far = trace.ChannelData[kPRef][159];
  // PosTop[2] is 1.1 times the peak and PosSpan[2] twice that; a peak of 39500 would give 43450
  // and 86900.
  EXPECT_FLOAT_EQ(trace.PosTop[2], 11 * far / 10);
  EXPECT_FLOAT_EQ(trace.PosSpan[2], 11 * far / 5);
  EXPECT_GT(trace.PosTop[1], 0.0f);
  EXPECT_FLOAT_EQ(trace.PosSpan[1], 2 * trace.PosTop[1]);
}

TEST_F(SimulationTest, OneSamplePerTickAtTheShortestPeriod) {
  trace.TraceTime = 1;
  SimulateReference(trace, OpeningProfile(), 200);
  const auto& ref = trace.ChannelData[kPRef];
  // Six samples of waiting, then one step of 0.1 per tick, growing by 0.1 each tick.
  EXPECT_EQ(ref[5], 0.0f);
  // With TraceTime 1 the ramp advances one tick per sample, so the first values are 0.1 and 0.1 +
  // 0.2.
  EXPECT_FLOAT_EQ(ref[6], 0.1f);
  EXPECT_FLOAT_EQ(ref[7], 0.3f);
}

TEST_F(SimulationTest, OnlyTheLowByteOfTheHighWordIsSimulated) {
  MoveGlobals m = OpeningProfile();
  SimulateReference(trace, m, 200);
  const auto plain = trace.ChannelData[kPRef];
  // 256 has a low byte of zero, so the simulated reference must match the profile's.
  m.MoveLenHigh = 256;
  SimulateReference(trace, m, 200);
  EXPECT_EQ(trace.ChannelData[kPRef], plain);
  EXPECT_GT(EstimateMoveTime(m), EstimateMoveTime(OpeningProfile())) << "but the estimate uses it";
}

TEST_F(SimulationTest, ShortErrorChannelDoesNotReadPastItsEnd) {
  // Only 10 error samples: past them the feedback is the reference itself, and the feedback
  // channel still gets all 200 samples.
  trace.ChannelData[kPErr].assign(10, 1.0f);
  SimulateReference(trace, OpeningProfile(), 200);
  EXPECT_EQ(trace.ChannelData[kPBak].size(), 200u);
  EXPECT_EQ(trace.ChannelData[kPBak][150], trace.ChannelData[kPRef][150]);
}

TEST(EstimateMoveTime, BothBranchesAndTheExtremes) {
  EXPECT_EQ(EstimateMoveTime(OpeningProfile()), 1315);
  MoveGlobals reachesTop = OpeningProfile();
  reachesTop.MoveLenHigh = 30;  // about 2 million counts: cruises at top speed
  const std::int32_t t = EstimateMoveTime(reachesTop);
  EXPECT_GT(t, 1315);
  // A very long move at a tiny top speed does not wrap around.
  MoveGlobals extreme;
  extreme.MoveAccel = 2;
  extreme.MoveSpeed = 0.0001f;
  extreme.MoveLenHigh = 32767;
  extreme.MoveLenLow = 65535;
  extreme.MoveDwell = 100;
  // Saturates at the int32 maximum instead of wrapping; a default-constructed profile yields the
  // same value.
  EXPECT_EQ(EstimateMoveTime(extreme), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(EstimateMoveTime(MoveGlobals{}), std::numeric_limits<std::int32_t>::max());
}

}  // namespace
}  // namespace kelvara
