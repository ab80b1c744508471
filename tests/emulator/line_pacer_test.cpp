#include "emulator/line_pacer.h"

#include <gtest/gtest.h>

#include <vector>

namespace kelvara::emulator {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Tags = std::vector<std::uint64_t>;

// Times are in arbitrary nanoseconds: a byte takes 100, so byte i of a transmission that may
// start at T is handed over at T + 100 (i + 1), when it has completely arrived.
constexpr Nanos kByte = 100;

TEST(LinePacerTest, BytesLeaveOneByteTimeApartAfterTheStart) {
  LinePacer pacer;
  pacer.Enqueue({{1, 2, 3}, 1000, kByte, 7});
  EXPECT_EQ(pacer.NextDue(), 1100);

  LinePacer::Due due = pacer.TakeDue(1099);
  EXPECT_TRUE(due.bytes.empty());
  EXPECT_TRUE(due.started.empty());

  due = pacer.TakeDue(1100);
  EXPECT_EQ(due.bytes, Bytes{1});
  EXPECT_EQ(due.started, Tags{7});
  EXPECT_TRUE(due.finished.empty());
  EXPECT_EQ(pacer.NextDue(), 1200);

  due = pacer.TakeDue(1299);
  EXPECT_EQ(due.bytes, Bytes{2});
  due = pacer.TakeDue(1300);
  EXPECT_EQ(due.bytes, Bytes{3});
  EXPECT_EQ(due.finished, Tags{7});
  EXPECT_TRUE(pacer.idle());
  EXPECT_FALSE(pacer.NextDue().has_value());
}

TEST(LinePacerTest, NextTransmissionWaitsForTheLine) {
  LinePacer pacer;
  pacer.Enqueue({{1, 2, 3}, 1000, kByte, 1});
  pacer.Enqueue({{4, 5}, 1050, kByte, 2});  // would start earlier, but the line is busy until 1300
  LinePacer::Due due = pacer.TakeDue(1300);
  EXPECT_EQ(due.bytes, (Bytes{1, 2, 3}));
  EXPECT_EQ(due.finished, Tags{1});
  EXPECT_TRUE(due.started.size() == 1);
  EXPECT_EQ(pacer.NextDue(), 1400);
  due = pacer.TakeDue(1500);
  EXPECT_EQ(due.bytes, (Bytes{4, 5}));
  EXPECT_EQ(due.started, Tags{2});
  EXPECT_EQ(due.finished, Tags{2});
}

TEST(LinePacerTest, LatePollDoesNotDelayTheSchedule) {
  // A poll that comes late gets everything that is due, and what follows keeps the line's own
  // timing rather than starting from the late poll.
  LinePacer pacer;
  pacer.Enqueue({{1, 2}, 0, kByte, 1});
  pacer.Enqueue({{3, 4}, 0, kByte, 2});
  LinePacer::Due due = pacer.TakeDue(350);
  EXPECT_EQ(due.bytes, (Bytes{1, 2, 3}));
  EXPECT_EQ(due.finished, Tags{1});
  EXPECT_EQ(due.started, (Tags{1, 2}));
  EXPECT_EQ(pacer.NextDue(), 400);
}

TEST(LinePacerTest, IdleLineStartsAtTheTransmissionsOwnTime) {
  LinePacer pacer;
  pacer.Enqueue({{1}, 0, kByte, 1});
  pacer.TakeDue(100);
  pacer.Enqueue({{2}, 5000, kByte, 2});
  EXPECT_EQ(pacer.NextDue(), 5100);
}

}  // namespace
}  // namespace kelvara::emulator
