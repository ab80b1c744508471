// Parameters in engineering units and in the drive's registers, and the values the windows
// would refuse.
#include "params/parameter_set.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "params/factory_set.h"
#include "support/qt_print.h"
#include "drive/opening_profile.h"

namespace kelvara {
namespace {

using P = ParameterId;

// Engineering values as the windows convert them into registers, and back.
TEST(ParameterSet, ValuesBecomeTheRegistersTheWindowsWrite) {
  // Each case sets an engineering value beside 4000 encoder lines. It checks the registers written
  // and the value they stand for, which rounding can move, as 1000 r/min becomes 3333 and reads
  // back as 999.9.
  struct Case {
    P id;
    double value;
    std::array<int, 2> raw;
    double back;  // the value the registers stand for
  };
  // Accel is stored in tenths (100 → 10), Interval in half-milliseconds (50 → 100), and Length as
  // high and low words (70000 → {1, 4464}; 65536 → {1, 0}).
  const Case cases[] = {
      {P::kPositionKp, 600, {600, 0}, 600},
      {P::kGearNumerator, 255, {255, 0}, 255},
      {P::kEncoderLines, 4, {4, 0}, 4},
      {P::kTopSpeed, 1000, {3333, 0}, 999.9},  // 3333.3 is sent as 3333
      {P::kAccel, 100, {10, 0}, 100},
      {P::kLength, 40000, {0, 40000}, 40000},
      {P::kLength, 70000, {1, 4464}, 70000},
      {P::kLength, 65536, {1, 0}, 65536},
      {P::kInterval, 50, {100, 0}, 50},
      {P::kRepeat, 32767, {32767, 0}, 32767},
      {P::kCurrentKi, 0, {0, 0}, 0},
  };
  for (const Case& c : cases) {
    ParameterSet s;
    s.SetRaw(P::kEncoderLines, 4000);
    // SetValue returns no message when it accepts the value.
    EXPECT_EQ(s.SetValue(c.id, c.value), std::nullopt) << Info(c.id).key << " " << c.value;
    ASSERT_TRUE(s.Has(c.id));
    EXPECT_EQ(s.Find(c.id)->raw, c.raw) << Info(c.id).key << " " << c.value;
    EXPECT_DOUBLE_EQ(*s.Value(c.id), c.back) << Info(c.id).key;
    EXPECT_EQ(s.Check(c.id), std::nullopt) << Info(c.id).key;
  }
}

// A refused value yields a message giving the value and range in the parameter's units, and the
// set does not keep it.
TEST(ParameterSet, ValuesTheWindowsRefuse) {
  struct Case {
    P id;
    double value;
    const char* why;
  };
  const Case cases[] = {
      {P::kPositionKp, 0, "0 is outside 1..65535"},
      {P::kPositionKp, 70000, "70000 is outside 1..65535"},
      {P::kPositionKi, 0.3, "0.3 is not a whole number"},
      {P::kGearNumerator, 300, "300 is outside 1..255"},
      {P::kGearDenominator, 0, "0 is outside 1..255"},
      {P::kEncoderLines, 3, "3 lines is outside 4..65535 lines"},
      {P::kTopSpeed, 0, "0 r/min is outside 0.3..19660.5 r/min"},
      {P::kTopSpeed, 20000, "20000 r/min is outside 0.3..19660.5 r/min"},
      {P::kAccel, 4, "4 r/s/s is outside 20..655350 r/s/s"},  // 0.4 is not above 1
      {P::kLength, 0, "0 counts is outside 1..2147483646 counts"},
      {P::kLength, 2147483647, "2147483647 counts is outside 1..2147483646 counts"},
      {P::kInterval, 20000, "20000 ms is outside 0.5..16383.5 ms"},
      {P::kInterval, 0, "0 ms is outside 0.5..16383.5 ms"},
      {P::kRepeat, 40000, "40000 is outside 1..32767"},
      {P::kCurrentKp, 0, "0 is outside 1..65535"},
  };
  for (const Case& c : cases) {
    ParameterSet s;
    s.SetRaw(P::kEncoderLines, 4000);
    const auto why = s.SetValue(c.id, c.value);
    EXPECT_EQ(why, QString::fromUtf8(c.why)) << Info(c.id).key << " " << c.value;
    // The setup already holds 4000 encoder lines, so for kEncoderLines Has() would stay true
    // whatever SetValue did.
    if (c.id != P::kEncoderLines) {
      EXPECT_FALSE(s.Has(c.id)) << "a refused value must not be kept";
    }
  }
  // Speed scales by encoder lines, so a set without them refuses a speed.
  ParameterSet none;
  EXPECT_EQ(none.SetValue(P::kTopSpeed, 1000),
            QStringLiteral("needs EncoderLines in the same set to be scaled"));
}

// Raw registers set directly pass through the same range checks as values typed into a window.
TEST(ParameterSet, RegisterValuesAreCheckedLikeTheWindowsValues) {
  ParameterSet s = test::FactoryPositionSet();
  for (const ParameterEntry& e : s.entries())
    EXPECT_EQ(s.Check(e.id), std::nullopt) << Info(e.id).key;
  s.SetRaw(P::kPositionKp, 0);
  EXPECT_EQ(s.Check(P::kPositionKp), QStringLiteral("0 is outside 1..65535"));
  // 40000 × 65536 is beyond 2^31, outside Length's range, so Check must report it.
  s.SetRaw(P::kLength, {40000, 0});  // high word beyond what a length below 2^31 gives
  EXPECT_TRUE(s.Check(P::kLength));
  // Any register above 16 bits is reported by register number before the parameter's own range is
  // checked.
  s.SetRaw(P::kKaff, 70000);
  EXPECT_EQ(s.Check(P::kKaff), QStringLiteral("register 13 value 70000 is outside 0..65535"));
  s.Remove(P::kEncoderLines);
  // Without encoder lines V_top has no value, and ValueText falls back to the bare register.
  EXPECT_EQ(s.Value(P::kTopSpeed), std::nullopt);
  EXPECT_EQ(s.Check(P::kTopSpeed),
            QStringLiteral("needs EncoderLines in the same set to be scaled"));
  EXPECT_EQ(ValueText(s, P::kTopSpeed), QStringLiteral("register 22 = 3333"));
}

// SetRaw keeps entries sorted by the parameter table. Setting a parameter again replaces its entry
// instead of adding a second one.
TEST(ParameterSet, EntriesStayInTableOrderWhateverTheOrderTheyAreSet) {
  ParameterSet s;
  s.SetRaw(P::kCurrentKi, 1);
  s.SetRaw(P::kPositionKp, 2);
  s.SetRaw(P::kLength, {0, 5});
  s.SetRaw(P::kPositionKp, 3);  // replaces
  ASSERT_EQ(s.entries().size(), 3u);
  EXPECT_EQ(s.entries()[0].id, P::kPositionKp);
  EXPECT_EQ(s.entries()[0].raw[0], 3);
  EXPECT_EQ(s.entries()[1].id, P::kLength);
  EXPECT_EQ(s.entries()[2].id, P::kCurrentKi);
}

TEST(ParameterSet, ValueText) {
  const ParameterSet s = test::FactoryPositionSet();
  EXPECT_EQ(ValueText(s, P::kPositionKp), QStringLiteral("600"));
  EXPECT_EQ(ValueText(s, P::kTopSpeed), QStringLiteral("999.9 r/min"));
  EXPECT_EQ(ValueText(s, P::kLength), QStringLiteral("40000 counts"));
  EXPECT_EQ(ValueText(s, P::kCurrentKp), QStringLiteral("—"));
  // NumberText never switches to exponent notation, even for large whole numbers.
  EXPECT_EQ(NumberText(100000), QStringLiteral("100000"));  // never 1e+05
  EXPECT_EQ(NumberText(0.1), QStringLiteral("0.1"));
}

TEST(ParameterSet, FromTheToolsShadowsAndTheMoveLastSent) {
  // The checks show index 1 going to PositionKi, 5 to GearDenominator and 7 to EncoderLines. The
  // float 0.3 for Ki is truncated to the 0 the drive got.
  const std::array<float, 8> shadows{600, 0.3f, 200, 0, 1, 2, 10000, 4000};
  MoveGlobals move = test::OpeningProfile();
  // The opening profile's length is replaced by {1, 4464} (70000 counts) so the move's registers
  // are seen to pass through unchanged.
  move.MoveLenHigh = 1;
  move.MoveLenLow = 4464;
  const ParameterSet s = PositionSetFromShadows(shadows, move);
  EXPECT_EQ(s.Find(P::kPositionKi)->raw[0], 0);  // 0.3 reached the drive as 0
  EXPECT_EQ(s.Find(P::kGearDenominator)->raw[0], 2);
  EXPECT_EQ(s.Find(P::kEncoderLines)->raw[0], 4000);
  EXPECT_EQ(s.Find(P::kTopSpeed)->raw[0], 3333);
  EXPECT_EQ(s.Find(P::kAccel)->raw[0], 10);
  EXPECT_EQ(s.Find(P::kLength)->raw, (std::array<int, 2>{1, 4464}));
  EXPECT_EQ(s.Find(P::kInterval)->raw[0], 100);
  EXPECT_EQ(s.Find(P::kRepeat)->raw[0], 32767);
  EXPECT_FALSE(s.Has(P::kCurrentKp));

  // No move sent yet: the test move is unknown, not zero.
  const ParameterSet noMove = PositionSetFromShadows(shadows, MoveGlobals{});
  // The eight shadows alone; an empty MoveGlobals adds no test-move parameters, not zeros.
  EXPECT_EQ(noMove.entries().size(), 8u);
  EXPECT_FALSE(noMove.Has(P::kTopSpeed));

  const auto texts = ParameterTexts(s);
  // One key and text pair per parameter in table order, 13 in all. Index 8 is V_top.
  ASSERT_EQ(texts.size(), 13);
  EXPECT_EQ(texts[0],
            (QPair<QString, QString>{QStringLiteral("PositionKp"), QStringLiteral("600")}));
  EXPECT_EQ(texts[8],
            (QPair<QString, QString>{QStringLiteral("V_top"), QStringLiteral("999.9 r/min")}));
}

}  // namespace
}  // namespace kelvara
