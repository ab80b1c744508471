/*
 * Caps a parameter value at its upper bound and otherwise substitutes its fallback.
 */
#include "windows/position/position_params.h"

namespace kelvara {

float ClampParam(const PositionParam& param, float value) {
  if (value >= param.upper) value = param.upper;
  // The negated test sends NaN, as well as anything at or below lowerLimit, to the fallback.
  if (!(value > param.lowerLimit)) value = param.fallback;
  return value;
}

}  // namespace kelvara
