#include "windows/position/position_params.h"

#include "link/registers.h"

namespace kelvara {

const std::array<PositionParam, kPositionParamCount>& PositionParams() {
  static const std::array<PositionParam, kPositionParamCount> params = {{
      {0, reg::kPositionKp, 65535, 0, 1},
      {1, reg::kPositionKi, 65535, 0, 0},
      {2, reg::kPositionKd, 65535, 0, 0},
      {4, reg::kKaff, 65535, 0, 0},
      {5, reg::kGearNumerator, 255, 0, 1},
      {6, reg::kGearDenominator, 255, 0, 1},
      {7, reg::kFollowErrLimit, 65535, 0, 0},
      {8, reg::kEncoderLines, 65535, 4, 4},
  }};
  return params;
}

float ClampParam(const PositionParam& param, float value) {
  if (value >= param.upper) value = param.upper;
  if (!(value > param.lowerLimit)) value = param.fallback;
  return value;
}

}  // namespace kelvara
