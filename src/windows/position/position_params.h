#pragma once
// The position loop's parameters on the tab "P_parameter", in the order the window reads and
// sends them, with the range their registers take.
#include <array>
#include <cstddef>
#include <cstdint>

#include "link/registers.h"

namespace kelvara {

struct PositionParam {
  int box;           // Text1(box)
  int reg;
  float upper;       // a value at least this becomes it
  float lowerLimit;  // a value not above this becomes `fallback`
  float fallback;
};

inline constexpr std::size_t kPositionParamCount = 8;

// Indexed like SharedState::ParamShadow.
inline constexpr std::array<PositionParam, kPositionParamCount> kPositionParams = {{
    {0, reg::kPositionKp, 65535, 0, 1},
    {1, reg::kPositionKi, 65535, 0, 0},
    {2, reg::kPositionKd, 65535, 0, 0},
    {4, reg::kKaff, 65535, 0, 0},
    {5, reg::kGearNumerator, 255, 0, 1},
    {6, reg::kGearDenominator, 255, 0, 1},
    {7, reg::kFollowErrLimit, 65535, 0, 0},
    {8, reg::kEncoderLines, 65535, 4, 4},
}};
constexpr const std::array<PositionParam, kPositionParamCount>& PositionParams() { return kPositionParams; }

// The whole register values the clamps let through for the parameter of register `reg`: the
// fallback and everything above the lower limit, up to the upper bound.
constexpr std::int64_t SmallestSent(int reg) {
  for (const PositionParam& p : kPositionParams) {
    if (p.reg == reg) {
      const auto fallback = static_cast<std::int64_t>(p.fallback);
      const auto aboveLimit = static_cast<std::int64_t>(p.lowerLimit) + 1;
      return fallback < aboveLimit ? fallback : aboveLimit;
    }
  }
  throw "not a position parameter's register";  // in a constant expression: a compile error
}
constexpr std::int64_t LargestSent(int reg) {
  for (const PositionParam& p : kPositionParams) {
    if (p.reg == reg) return static_cast<std::int64_t>(p.upper);
  }
  throw "not a position parameter's register";
}

// What Enter and the test-move start send for `value`: a register takes 0..65535 only, and the
// encoder lines never 0 (the trace conversions divide by them).
float ClampParam(const PositionParam& param, float value);

}  // namespace kelvara
