#pragma once
// The drive's raw current unit: 24.576 per ampere.

namespace kelvara {

// Amperes to the drive's raw unit, computed in double and rounded once to float.
float AmpsToRaw(float amps);
// Raw unit to milliamperes, computed in double and rounded once to float.
float RawToMilliamps(float raw);

}  // namespace kelvara
