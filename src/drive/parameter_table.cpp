/*
 * Holds one constexpr table of drive parameters and the lookups over it. Rows come from two
 * helpers. Box rows carry a window's clamps and derive their register range from those clamps.
 * Move rows carry no clamps and derive their range from the move profile's MoveRange. Compile-time
 * checks pin the row order that Info and the position tuning window rely on. The remaining
 * functions select rows by key or group and turn a register value back into an engineering value.
 */
#include "drive/parameter_table.h"

#include <algorithm>

namespace kelvara {

namespace {

using G = ParameterGroup;
using S = Scaling;
using P = ParameterId;

// A parameter typed into a box: its register values are what the box's clamps let through.
constexpr ParameterInfo Box(P id, const char* key, const char* label, G group, const char* unit,
                            int reg, BoxClamp onEnter, BoxClamp onStart) {
  // rawMin is the smaller of the two clamps' smallest whole values and rawMax the larger of their
  // largest. So the current Ki, with fallback 0 on Start and 1 on Enter, gets the range 0..65535.
  return {id, key, label, group, unit, S::kPlain, {reg, -1}, onEnter, onStart,
          std::min(onEnter.SmallestWhole(), onStart.SmallestWhole()),
          std::max(onEnter.LargestWhole(), onStart.LargestWhole())};
}
constexpr ParameterInfo Box(P id, const char* key, const char* label, G group, const char* unit,
                            int reg, BoxClamp clamp) {
  return Box(id, key, label, group, unit, reg, clamp, clamp);
}

// A value of the test move: its register values are what the move profile lets through.
constexpr ParameterInfo Move(P id, const char* key, const char* label, const char* unit,
                             Scaling scaling, std::array<int, 2> registers, MoveRange range) {
  // Both clamps are left at zero and the range comes from the MoveRange alone. For example, speed
  // {0, 65535} gives 1..65535, and length {0, 2147483647, excluded} gives 1..2147483646.
  return {id, key, label, G::kTestMove, unit, scaling, registers, BoxClamp{}, BoxClamp{},
          range.SmallestWhole(), range.LargestWhole()};
}

// The position parameters' clamps on Enter (and on Start, for a box changed without Enter).
constexpr BoxClamp kGain{65535, 0, 0};
// A value at or below 0 (or NaN) falls back to 1, giving 1..65535. kGain falls back to 0 instead,
// giving 0..65535.
constexpr BoxClamp kProportional{65535, 0, 1};
// Capped at 255, and a value at or below 0 becomes 1, so the gear parts take 1..255.
constexpr BoxClamp kGear{255, 0, 1};
// Anything at or below 4 becomes 4, so the range is 4..65535 and the register never receives 0.
constexpr BoxClamp kEncoderLinesClamp{65535, 4, 4};  // the trace conversions divide by them
// The current tuning window's gains: Kp as the position loop's; Ki 0 on Start, 1 on Enter.
constexpr BoxClamp kCurrentKiOnStart{65535, 0, 0};
constexpr BoxClamp kCurrentKiOnEnter{65535, 0, 1};

// clang-format off
constexpr std::array<ParameterInfo, kParameterCount> kTable{{
    Box(P::kPositionKp, "PositionKp", "Kp", G::kPositionLoop, "", reg::kPositionKp, kProportional),
    Box(P::kPositionKi, "PositionKi", "Ki", G::kPositionLoop, "", reg::kPositionKi, kGain),
    Box(P::kPositionKd, "PositionKd", "Kd", G::kPositionLoop, "", reg::kPositionKd, kGain),
    Box(P::kKaff, "Kaff", "Kaff", G::kPositionLoop, "", reg::kKaff, kGain),
    Box(P::kGearNumerator, "CAM_numerator", "CAM_numerator", G::kPositionLoop, "",
        reg::kGearNumerator, kGear),
    Box(P::kGearDenominator, "CAM_denominator", "CAM_denominator", G::kPositionLoop, "",
        reg::kGearDenominator, kGear),
    Box(P::kFollowErrLimit, "FollowErrLimit", "Position FollowErrLimit", G::kPositionLoop, "counts",
        reg::kFollowErrLimit, kGain),
    Box(P::kEncoderLines, "EncoderLines", "Encoder lines", G::kPositionLoop, "lines",
        reg::kEncoderLines, kEncoderLinesClamp),
    Move(P::kTopSpeed, "V_top", "V_top (rpm)", "r/min", S::kTopSpeed, {reg::kMoveSpeed, -1},
         kMoveSpeedRange),
    Move(P::kAccel, "Accel", "Accel (r/s/s)", "r/s/s", S::kAccel, {reg::kMoveAccel, -1},
         kMoveAccelRange),
    Move(P::kLength, "Length", "Length (p)", "counts", S::kLength,
         {reg::kMoveLenHigh, reg::kMoveLenLow}, kMoveLengthRange),
    Move(P::kInterval, "Interval", "Interval (ms)", "ms", S::kDwell, {reg::kMoveDwell, -1},
         kMoveDwellRange),
    Move(P::kRepeat, "Repeat_times", "Repeat_times", "", S::kPlain, {reg::kMoveRepeat, -1},
         kMoveRepeatRange),
    Box(P::kCurrentKp, "CurrentKp", "Kp", G::kCurrentLoop, "", reg::kCurrentKp, kProportional),
    Box(P::kCurrentKi, "CurrentKi", "Ki", G::kCurrentLoop, "", reg::kCurrentKi, kCurrentKiOnEnter,
        kCurrentKiOnStart),
}};
// clang-format on

constexpr bool RowsInIdOrder() {
  // A row's position must equal its id's numeric value, because Info indexes kTable directly with
  // the id.
  for (std::size_t i = 0; i < kTable.size(); ++i) {
    if (static_cast<std::size_t>(kTable[i].id) != i) return false;
  }
  return true;
}
static_assert(RowsInIdOrder(), "Info() indexes the table by ParameterId");

// The first eight rows must be kPositionLoopRows in the same order and all in the position-loop
// group. This keeps the window's box order and the table's leading rows identical.
constexpr bool PositionLoopRowsLeadTheTable() {
  for (std::size_t i = 0; i < kPositionLoopRows.size(); ++i) {
    if (kTable[i].id != kPositionLoopRows[i] || kTable[i].group != G::kPositionLoop) return false;
  }
  return true;
}
static_assert(PositionLoopRowsLeadTheTable(), "the position loop's rows come first, in box order");

}  // namespace

const std::array<ParameterInfo, kParameterCount>& ParameterTable() { return kTable; }

// There is no bounds check. This relies on the id being one of the enum's values, which the
// ordering assertion maps one to one onto rows.
const ParameterInfo& Info(ParameterId id) { return kTable[static_cast<std::size_t>(id)]; }

// Linear search with an exact, case-sensitive comparison against each row's Latin-1 key. The
// table's keys are distinct, so at most one row matches, and an unknown key gives empty.
std::optional<ParameterId> ParameterByKey(const QString& key) {
  for (const ParameterInfo& s : kTable) {
    if (key == QLatin1String(s.key)) return s.id;
  }
  return std::nullopt;
}

// Everything outside the current-loop group, in table order: the eight position-loop rows followed
// by the five test-move values.
std::vector<ParameterId> PositionParameters() {
  std::vector<ParameterId> ids;
  for (const ParameterInfo& s : kTable) {
    if (s.group != G::kCurrentLoop) ids.push_back(s.id);
  }
  return ids;
}

// The current-loop rows in table order, Kp then Ki.
std::vector<ParameterId> CurrentLoopParameters() {
  std::vector<ParameterId> ids;
  for (const ParameterInfo& s : kTable) {
    if (s.group == G::kCurrentLoop) ids.push_back(s.id);
  }
  return ids;
}

// The encoder-line count is consulted only for speed and acceleration. For example, a speed
// register of 2500 with 1000 lines gives 2500 x 1200 / 1000 = 3000 r/min.
std::optional<double> EngineeringValue(const ParameterInfo& info, std::int64_t raw,
                                       std::optional<double> lines) {
  switch (info.scaling) {
    case S::kPlain:
    // For the length, raw is already the whole count, so it passes through unscaled, like a plain
    // value.
    case S::kLength:
      return static_cast<double>(raw);
    case S::kTopSpeed:
      if (!lines) return std::nullopt;
      return RpmFromMoveSpeed(static_cast<double>(raw), *lines);
    case S::kAccel:
      if (!lines) return std::nullopt;
      return AccelFromMoveAccel(static_cast<double>(raw), *lines);
    case S::kDwell:
      // Dwell needs no encoder lines: 10 half-milliseconds give 5 ms.
      return MsFromMoveDwell(static_cast<double>(raw));
  }
  // Reached only for a Scaling value outside the listed cases.
  return std::nullopt;
}

}  // namespace kelvara
