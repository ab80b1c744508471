#pragma once
// Flags that windows share are 16-bit integers, true = -1 and false = 0; a flag counts as
// true only when it equals -1.
#include <cstdint>

namespace kelvara {

using VbBool = std::int16_t;
inline constexpr VbBool kTrue = -1;
inline constexpr VbBool kFalse = 0;

inline constexpr bool IsTrue(VbBool v) { return v == kTrue; }
inline constexpr VbBool ToVb(bool b) { return b ? kTrue : kFalse; }
inline constexpr VbBool Toggle(VbBool v) { return IsTrue(v) ? kFalse : kTrue; }

}  // namespace kelvara
