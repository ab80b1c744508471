// The drive's parameter table: one row per parameter, with the registers, labels and clamps the
// windows use and the ranges the parameter files check against.
#include "drive/parameter_table.h"

#include <gtest/gtest.h>

#include <limits>

#include "support/qt_print.h"

namespace kelvara {
namespace {

using P = ParameterId;

TEST(ParameterTable, CoversEveryParameterOnceInIdOrder) {
  const auto& table = ParameterTable();
  for (std::size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(static_cast<std::size_t>(table[i].id), i);
    EXPECT_EQ(ParameterByKey(QLatin1String(table[i].key)), table[i].id);
  }
  EXPECT_EQ(ParameterByKey(QStringLiteral("Kp")), std::nullopt);
  EXPECT_EQ(PositionParameters().size() + CurrentLoopParameters().size(), table.size());
  EXPECT_EQ(Info(P::kLength).registers, (std::array<int, 2>{23, 24}));
  EXPECT_EQ(Info(P::kEncoderLines).registers[0], 19);
  EXPECT_EQ(Info(P::kCurrentKi).registers[0], 1);
}


// The position tuning window's parameter page as the engineer knows it: each box's label, its
// register, and what Enter makes of a typed value. The window takes all of it from the table.
TEST(ParameterTable, PositionLoopRowsAreTheParameterPage) {
  struct Row {
    P id;
    const char* label;
    int reg;
    float upper, lowerLimit, fallback;
  };
  const Row rows[] = {
      {P::kPositionKp, "Kp:", 6, 65535, 0, 1},
      {P::kPositionKi, "Ki:", 7, 65535, 0, 0},
      {P::kPositionKd, "Kd:", 8, 65535, 0, 0},
      {P::kKaff, "Kaff:", 13, 65535, 0, 0},
      {P::kGearNumerator, "CAM_numerator:", 14, 255, 0, 1},
      {P::kGearDenominator, "CAM_denominator:", 15, 255, 0, 1},
      {P::kFollowErrLimit, "Position FollowErrLimit:", 18, 65535, 0, 0},
      {P::kEncoderLines, "Encoder lines:", 19, 65535, 4, 4},
  };
  ASSERT_EQ(std::size(rows), kPositionLoopRows.size());
  for (std::size_t i = 0; i < kPositionLoopRows.size(); ++i) {
    const Row& r = rows[i];
    const ParameterInfo& info = Info(kPositionLoopRows[i]);
    EXPECT_EQ(info.id, r.id) << i;
    EXPECT_EQ(info.LabelText(), QString::fromLatin1(r.label)) << i;
    EXPECT_EQ(info.registers, (std::array<int, 2>{r.reg, -1})) << r.label;
    const BoxClamp& c = info.onEnter;
    EXPECT_EQ(c.upper, r.upper) << r.label;
    EXPECT_EQ(c.lowerLimit, r.lowerLimit) << r.label;
    EXPECT_EQ(c.fallback, r.fallback) << r.label;
    // The start sequence sends a box changed without Enter as Enter would.
    EXPECT_EQ(info.onStart.Apply(-1), c.Apply(-1)) << r.label;
    EXPECT_EQ(info.onStart.Apply(1e9f), c.Apply(1e9f)) << r.label;
  }
}

TEST(ParameterTable, ABoxTakesItsBoundThenItsFallback) {
  const BoxClamp& lines = Info(P::kEncoderLines).onEnter;
  const BoxClamp& gear = Info(P::kGearNumerator).onEnter;
  const struct {
    float typed, lines, gear;
  } cases[] = {
      {0, 4, 1},       {3, 4, 3},         {4, 4, 4},           {4.5f, 4.5f, 4.5f},
      {0.3f, 4, 0.3f}, {255, 255, 255},   {300, 300, 255},     {70000, 65535, 255},
      {std::numeric_limits<float>::quiet_NaN(), 4, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lines.Apply(c.typed), c.lines) << c.typed;
    EXPECT_EQ(gear.Apply(c.typed), c.gear) << c.typed;
  }
}

// The test-move boxes' labels on "T_Speed_Par", their registers, and the register values the
// move profile lets through.
TEST(ParameterTable, TestMoveRowsAreTheMoveTab) {
  const struct {
    P id;
    const char* label;
    std::array<int, 2> registers;
    std::int64_t rawMin, rawMax;
  } rows[] = {
      {P::kTopSpeed, "V_top (rpm):", {22, -1}, 1, 65535},
      {P::kAccel, "Accel (r/s/s):", {21, -1}, 2, 65535},
      {P::kLength, "Length (p):", {23, 24}, 1, 2147483646},
      {P::kInterval, "Interval (ms):", {27, -1}, 1, 32767},
      {P::kRepeat, "Repeat_times:", {25, -1}, 1, 32767},
  };
  for (const auto& r : rows) {
    const ParameterInfo& info = Info(r.id);
    EXPECT_EQ(info.group, ParameterGroup::kTestMove) << r.label;
    EXPECT_EQ(info.LabelText(), QString::fromLatin1(r.label));
    EXPECT_EQ(info.registers, r.registers) << r.label;
    EXPECT_EQ(info.rawMin, r.rawMin) << r.label;
    EXPECT_EQ(info.rawMax, r.rawMax) << r.label;
  }
}

}  // namespace
}  // namespace kelvara
