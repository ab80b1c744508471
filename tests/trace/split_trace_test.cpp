// Decoding a capture into channels, and the unit conversions it uses.
#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "trace/axis_range.h"
#include "trace/current_units.h"
#include "trace/split_trace.h"

namespace kelvara {
namespace {

class SplitTraceTest : public ::testing::Test {
 protected:
  // Each test starts from the startup constants, which set the standard channel selection and the
  // unit factors.
  void SetUp() override { trace.SetStartupValues(); }

  // n samples per block, values that differ in every block and every sample.
  static std::vector<float> Buffer(int blocks, int n) {
    std::vector<float> b;
    // Values run from −1000 to 1000 and step by 37 modulo 2001, so no two neighbouring samples,
    // and no two blocks, are equal.
    for (int k = 0; k < blocks * n; ++k) b.push_back(static_cast<float>((k * 37) % 2001 - 1000));
    return b;
  }

  // Switches every channel off, then on only those listed; the order of the list has no effect.
  void Only(std::initializer_list<Channel> channels) {
    trace.ChannelOn.fill(kFalse);
    for (Channel c : channels) trace.ChannelOn[c] = kTrue;
  }

  TraceState trace;
};

TEST_F(SplitTraceTest, StandardSelectionCutsThreeBlocksIntoUnits) {
  const std::vector<float> buffer = Buffer(3, 200);
  // Values left by an earlier trace must not survive.
  trace.PosGroupSpan = 9;
  trace.VelTop[2] = 7;
  trace.CurSpan[0] = 5;
  // left counts the blocks still to decode. Three blocks bring it down to 0.
  std::int16_t left = 3;

  SplitTrace(trace, buffer, left, 200);

  EXPECT_EQ(left, 0);
  EXPECT_EQ(trace.TraceLen, 200);
  ASSERT_EQ(trace.ChannelData[kPErr].size(), 200u);
  ASSERT_EQ(trace.ChannelData[kVBak].size(), 200u);
  ASSERT_EQ(trace.ChannelData[kIBak].size(), 200u);
  for (int k = 0; k < 200; ++k) {
    EXPECT_EQ(trace.ChannelData[kPErr][k], buffer[k]) << k;
    // With the startup constants one velocity count is 3 r/min.
    EXPECT_EQ(trace.ChannelData[kVBak][k], buffer[200 + k] * 3) << k;
    EXPECT_EQ(trace.ChannelData[kIBak][k], RawToMilliamps(buffer[400 + k])) << k;
  }
  // The range stored for each decoded channel must equal what CalcAxisRange gives for its samples
  // alone.
  for (Channel c : {kPErr, kVBak, kIBak}) {
    CalcAxisRange(trace, trace.ChannelData[c]);
    EXPECT_EQ(trace.RangeTop(c), trace.AxisTop) << kChannels[c].name;
    EXPECT_EQ(trace.RangeSpan(c), trace.AxisSpan) << kChannels[c].name;
    EXPECT_GT(trace.RangeSpan(c), 0);
  }
  // Channels not selected get their ranges zeroed and no data, whatever an earlier trace left.
  for (Channel c : {kIErr, kIRef, kVErr, kVRef, kPBak, kPRef}) {
    EXPECT_EQ(trace.RangeTop(c), 0) << kChannels[c].name;
    EXPECT_EQ(trace.RangeSpan(c), 0) << kChannels[c].name;
    EXPECT_TRUE(trace.ChannelData[c].empty()) << kChannels[c].name;
  }
  EXPECT_EQ(trace.PosGroupSpan, 0);
}

// With only two blocks left, the third channel is not decoded. Its old samples stay, but its range
// entry at index 1 is still cleared.
TEST_F(SplitTraceTest, CountReachingZeroLeavesLaterChannelsAsTheyWere) {
  trace.ChannelData[kIBak] = {1, 2, 3};
  trace.CurSpan[1] = 4;
  std::int16_t left = 2;

  SplitTrace(trace, Buffer(3, 200), left, 200);

  EXPECT_EQ(left, 0);
  EXPECT_EQ(trace.ChannelData[kVBak].size(), 200u);
  EXPECT_EQ(trace.ChannelData[kIBak], (std::vector<float>{1, 2, 3}));
  EXPECT_EQ(trace.CurTop[1], 0);
  EXPECT_EQ(trace.CurSpan[1], 0);
}

TEST_F(SplitTraceTest, CountStartingAtZeroOrBelowDecodesEverySelectedChannel) {
  for (std::int16_t start : {0, -1}) {
    SCOPED_TRACE(start);
    trace.ChannelData = {};
    std::int16_t left = start;
    SplitTrace(trace, Buffer(3, 10), left, 10);
    // The count is still lowered once per block (0 becomes −3, −1 becomes −4), and every selected
    // block is decoded.
    EXPECT_EQ(left, start - 3);
    for (Channel c : {kPErr, kVBak, kIBak}) EXPECT_EQ(trace.ChannelData[c].size(), 10u);
  }
}

TEST_F(SplitTraceTest, ChannelsTakeTheirBlocksInBufferOrder) {
  Only({kIErr, kPRef, kVErr, kPErr});
  const std::vector<float> buffer = Buffer(4, 5);
  std::int16_t left = 4;
  SplitTrace(trace, buffer, left, 5);
  // Buffer order: p_err, p_ref, v_err, i_err, whatever the channel numbers.
  const std::vector<float> block0(buffer.begin(), buffer.begin() + 5);
  const std::vector<float> block1(buffer.begin() + 5, buffer.begin() + 10);
  EXPECT_EQ(trace.ChannelData[kPErr], block0);
  EXPECT_EQ(trace.ChannelData[kPRef], block1);
  EXPECT_EQ(trace.ChannelData[kVErr][0], buffer[10] * 3);
  EXPECT_EQ(trace.ChannelData[kIErr][0], RawToMilliamps(buffer[15]));
}

TEST_F(SplitTraceTest, ShortBufferStopsBeforeTheIncompleteBlock) {
  trace.ChannelData[kIBak] = {9};
  std::int16_t left = 3;
  SplitTrace(trace, Buffer(3, 200), left, 200);  // a fresh full capture first
  const std::vector<float> old = trace.ChannelData[kIBak];

  const std::vector<float> buffer = Buffer(3, 200);
  left = 3;
  // 450 samples hold two full blocks of 200 and 50 more, so the third block is skipped and left
  // falls from 3 to 1.
  SplitTrace(trace, std::span(buffer).first(450), left, 200);

  EXPECT_EQ(left, 1);
  EXPECT_EQ(trace.ChannelData[kVBak].size(), 200u);
  EXPECT_EQ(trace.ChannelData[kIBak], old);
  EXPECT_EQ(trace.CurSpan[1], 0);
}

TEST_F(SplitTraceTest, NoSamplesDecodesNothing) {
  std::int16_t left = 3;
  // Zero samples per block means nothing is cut, and the block count stays as it was.
  SplitTrace(trace, Buffer(3, 10), left, 0);
  EXPECT_EQ(trace.TraceLen, 0);
  EXPECT_EQ(left, 3);
  EXPECT_TRUE(trace.ChannelData[kPErr].empty());
}

TEST_F(SplitTraceTest, VelocityFollowsEncoderLinesAndTraceTimeInDouble) {
  Only({kVBak});
  trace.EncoderLines = 2500;
  trace.TraceTime = 7;
  const std::vector<float> buffer{-32765, 0, 1, 35};
  std::int16_t left = 1;
  SplitTrace(trace, buffer, left, 4);
  // Computed in float throughout, the first would be -224674.296875.
  EXPECT_EQ(trace.ChannelData[kVBak],
            (std::vector<float>{-224674.28125f, 0.0f, 60000.0f / 8750.0f, 240.0f}));
}

TEST(CurrentUnits, ConvertInDoubleAndRoundOnce) {
  // One raw step is 1000/24.576 ≈ 40.6901 mA, rounded to float only once.
  EXPECT_EQ(RawToMilliamps(1), 40.69010543823242f);
  // Computed in float: -1333333.25.
  EXPECT_EQ(RawToMilliamps(-32768), -1333333.375f);
  EXPECT_EQ(RawToMilliamps(0), 0.0f);
  EXPECT_EQ(AmpsToRaw(1), 24.576f);
  // Computed in float: 0.17203201353549957.
  EXPECT_EQ(AmpsToRaw(0.007f), 0.17203199863433838f);
}

struct AxisCase {
  std::vector<float> values;
  float top;
  float span;
};
// Lets a failing parameter print its sample values rather than raw bytes.
void PrintTo(const AxisCase& c, std::ostream* os) {
  *os << "values";
  for (float v : c.values) *os << ' ' << v;
}

class AxisRangeTest : public ::testing::TestWithParam<AxisCase> {};

// The top is 1.1 times the extreme of larger magnitude, and the span is twice the top. With {5,
// −20} the extreme is 20, giving a top of 22 and a span of 44.
TEST_P(AxisRangeTest, SymmetricAboutZeroOverTheLargerExtreme) {
  TraceState trace;
  CalcAxisRange(trace, GetParam().values);
  EXPECT_EQ(trace.AxisTop, GetParam().top);
  EXPECT_EQ(trace.AxisSpan, GetParam().span);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AxisRangeTest,
    ::testing::Values(AxisCase{{0, 0, 0}, 0, 0},                  // flat zero: no range
                      AxisCase{{5, -20}, 22, 44},                 // the negative extreme wins
                      AxisCase{{20, -20}, 22, 44},                // a tie goes to the maximum
                      AxisCase{{-3, -8}, 8.8f, 17.6f},            // all negative
                      AxisCase{{-8, -3}, 8.8f, 17.6f},            // order does not matter
                      AxisCase{{3}, 3.3f, 6.6f},                  // one sample
                      AxisCase{{1, 7, -2, 4, -6.5f}, 7.7f, 15.4f},  // max and min in the middle
                      AxisCase{{10, -10.5f}, 11.55f, 23.1f}));

struct UnwrapCase {
  const char* what;
  std::vector<float> raw;
  std::vector<float> stored;
};
// Failures print the case's description.
void PrintTo(const UnwrapCase& c, std::ostream* os) { *os << c.what; }

class PositionUnwrapTest : public ::testing::TestWithParam<UnwrapCase> {};

// With the startup constants the threshold is 11666.667: a step of 11667 counts or more is a
// wrap of the 20000-count position.
TEST_P(PositionUnwrapTest, UndoesWrapsRelativeToTheFirstSample) {
  TraceState trace;
  trace.SetStartupValues();
  trace.ChannelOn.fill(kFalse);
  trace.ChannelOn[kPBak] = kTrue;
  const UnwrapCase& c = GetParam();
  // One block holding every raw sample of the case.
  std::int16_t left = 1;
  SplitTrace(trace, c.raw, left, static_cast<std::int16_t>(c.raw.size()));
  EXPECT_EQ(trace.ChannelData[kPBak], c.stored) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PositionUnwrapTest,
    ::testing::Values(
        UnwrapCase{"fall over the wrap", {19990, 19995, 5, 10}, {0, 5, 15, 20}},
        UnwrapCase{"rise at the threshold", {0, 11667}, {0, -8333}},
        UnwrapCase{"rise one count short", {0, 11666}, {0, 11666}},
        UnwrapCase{"fall at the threshold", {11667, 0}, {0, 8333}},
        UnwrapCase{"fall one count short", {11666, 0}, {0, -11666}},
        UnwrapCase{"wrap and back", {19999, 1, 3, 19998}, {0, 2, 4, -1}},
        UnwrapCase{"two wraps in a row", {0, 15000, 30000}, {0, -5000, -10000}},
        UnwrapCase{"single sample", {1234}, {0}}));

}  // namespace
}  // namespace kelvara
