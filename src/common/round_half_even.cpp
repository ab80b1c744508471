#include "common/round_half_even.h"

#include <cfenv>
#include <cmath>
#include <limits>

namespace kelvara {

std::optional<std::int32_t> RoundHalfEven(double value) {
  if (std::isnan(value)) return std::nullopt;
  // nearbyint honours the current rounding mode, which the program never changes from
  // round-to-nearest-even; state it here rather than rely on it silently.
  const int previous = std::fegetround();
  std::fesetround(FE_TONEAREST);
  const double rounded = std::nearbyint(value);
  std::fesetround(previous);
  if (rounded < static_cast<double>(std::numeric_limits<std::int32_t>::min()) ||
      rounded > static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(rounded);
}

}  // namespace kelvara
