#pragma once
// The position loop's parameters on the tab "P_parameter", in the order the window reads and
// sends them, with the range their registers take.
#include <array>
#include <cstddef>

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
const std::array<PositionParam, kPositionParamCount>& PositionParams();

// What Enter and the test-move start send for `value`: a register takes 0..65535 only, and the
// encoder lines never 0 (the trace conversions divide by them).
float ClampParam(const PositionParam& param, float value);

}  // namespace kelvara
