/*
 * Checks that ErrorHistory files its current record into the history only when a new event starts
 * and that record is non-zero, that errors raised during one event gather in that same record, and
 * that erasing works on the current record or on all of them. It also checks ParseErrorRecords,
 * which reads a comma-separated list of at most ten 16-bit values in decimal or 0x hex and
 * explains any rejection in the error string.
 */
#include "emulator/error_history.h"

#include <gtest/gtest.h>

#include <string>

namespace kelvara::emulator {
namespace {

using Records = ErrorHistory::Records;

TEST(ErrorHistoryTest, NewEventFilesANonEmptyCurrentRecord) {
  struct Case {
    const char* what;
    Records before;
    std::uint16_t flags;
    Records after;
  };
  for (const Case& c : {
           // A zero current record is overwritten in place; a non-zero one shifts every record
           // down by one, so the oldest (9) falls off; an empty history comes back as ten records.
           Case{"empty current record: nothing filed", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 0x40,
                {0x40, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
           Case{"current record filed, the oldest lost", {0x41, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 0x01,
                {0x01, 0x41, 1, 2, 3, 4, 5, 6, 7, 8}},
           Case{"empty history", {}, 0x40, {0x40, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
       }) {
    ErrorHistory history(c.before);
    history.NewEvent(c.flags);
    EXPECT_EQ(history.records(), c.after) << c.what;
  }
}

TEST(ErrorHistoryTest, ErrorsOfOneEventGatherInTheCurrentRecord) {
  ErrorHistory history(Records{0, 0x20});
  history.NewEvent(error_bit::kFollowing);
  history.Raise(error_bit::kOverCurrent);
  EXPECT_EQ(history.records(), (Records{0x41, 0x20}));
  // Only the current record is cleared; the older 0x20 keeps its place and the list keeps its
  // length of two.
  history.EraseCurrent();
  EXPECT_EQ(history.records(), (Records{0, 0x20}));
  history.EraseAll();
  EXPECT_EQ(history.records(), Records{});
}

TEST(ErrorHistoryTest, ParsesPresetRecords) {
  struct Case {
    const char* text;
    Records records;
  };
  for (const Case& c : {Case{"0x41", {0x41}}, Case{"65", {65}}, Case{"0xA0", {0xA0}}, Case{"0Xa0,0x20", {0xA0, 0x20}},
                        Case{"0,0,64", {0, 0, 64}}, Case{"65535,0xffff", {0xFFFF, 0xFFFF}},
                        Case{"1,2,3,4,5,6,7,8,9,10", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}}}) {
    std::string error;
    const auto parsed = ParseErrorRecords(c.text, &error);
    ASSERT_TRUE(parsed.has_value()) << c.text << ": " << error;
    EXPECT_EQ(*parsed, c.records) << c.text;
  }
}

TEST(ErrorHistoryTest, RejectsMalformedPresets) {
  // Each is refused: an empty field, a sign, leading whitespace, a bare or misplaced prefix, a bad
  // digit, a fraction, a value above 0xFFFF, or an eleventh record.
  for (const char* text : {"", "0x", "x41", "65536", "0x10000", "-1", "+1", "1,,2", "1,", ",1", " 1", "0x1G", "1.5",
                           "1,2,3,4,5,6,7,8,9,10,11"}) {
    std::string error;
    EXPECT_FALSE(ParseErrorRecords(text, &error).has_value()) << text;
    EXPECT_FALSE(error.empty()) << text;
  }
}

}  // namespace
}  // namespace kelvara::emulator
