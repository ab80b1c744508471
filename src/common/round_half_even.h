#pragma once
// The one rounding of every real that becomes a register value, a count or a sample: the link's
// requests, the drive's parameter table, the test move and the step figures all round alike.
#include <cstdint>
#include <optional>

namespace kelvara {

// Round to the nearest integer, ties to even (2.5 -> 2, 3.5 -> 4); nullopt for NaN or a
// result outside the 32-bit signed range.
std::optional<std::int32_t> RoundHalfEven(double value);

}  // namespace kelvara
