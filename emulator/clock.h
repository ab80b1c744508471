#pragma once
// Time inside the emulator: nanoseconds on the monotonic clock, so wall-clock jumps never
// disturb reply pacing or the drive's tick count.
#include <cstdint>

namespace kelvara::emulator {

using Nanos = std::int64_t;

constexpr Nanos kNanosPerMs = 1'000'000;
// The drive's control loops run at 2 kHz: every time step of the model is this long.
constexpr Nanos kTickNanos = 500'000;

Nanos MonotonicNow();

constexpr Nanos MsToNanos(double ms) { return static_cast<Nanos>(ms * 1e6 + 0.5); }

}  // namespace kelvara::emulator
