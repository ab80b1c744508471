// The test move's entries in the drive's units: the conversions and their ranges.
#include "drive/move_profile.h"

#include <gtest/gtest.h>

namespace kelvara {
namespace {

// The length splits into a high word and a low word, with the low word counting from 65536. For
// example, 70000 = 1·65536 + 4464, and 65535.6 gives a high word of 1 and a low word of −0.4.
// 2147483646 gives 32767·65536 + 65534. The values 0 and 2147483647 are refused.
TEST(MoveProfile, LengthSplitsIntoWords) {
  struct Case {
    double counts;
    float high, low;
  };
  for (const Case c : {Case{70000, 1, 4464}, Case{65536, 1, 0}, Case{40000, 0, 40000},
                       Case{65535.6, 1, -0.4f}, Case{2147483646, 32767, 65534}}) {
    const auto w = SplitMoveLength(c.counts);
    ASSERT_TRUE(w) << c.counts;
    EXPECT_EQ(w->high, c.high) << c.counts;
    EXPECT_NEAR(w->low, c.low, 1e-3) << c.counts;
  }
  EXPECT_FALSE(SplitMoveLength(0));
  EXPECT_FALSE(SplitMoveLength(2147483647));
}

TEST(MoveProfile, ConversionsAndTheirRanges) {
  EXPECT_NEAR(*MoveSpeedFrom(1000, 4000), 3333.333f, 1e-3);
  EXPECT_FALSE(MoveSpeedFrom(0, 4000));
  EXPECT_FALSE(MoveSpeedFrom(20000, 4000));
  // 100 gives 10 and 4 gives 0.4, which is refused because it is not above 1.
  EXPECT_EQ(*MoveAccelFrom(100, 4000), 10.0f);
  EXPECT_FALSE(MoveAccelFrom(4, 4000)) << "0.4 is not above 1";
  // A dwell of 50 gives 100, so 20000 would give 40000, which is above 32767.
  EXPECT_EQ(*MoveDwellFrom(50), 100.0f);
  EXPECT_FALSE(MoveDwellFrom(20000)) << "40000 is above 32767";
  EXPECT_FALSE(MoveRepeatFrom(0));
  EXPECT_EQ(*MoveRepeatFrom(32767), 32767.0f);
}

}  // namespace
}  // namespace kelvara
