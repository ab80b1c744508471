/*
 * Converts amperes to raw drive units and raw units to milliamperes in double arithmetic.
 */
#include "trace/current_units.h"

namespace kelvara {

float AmpsToRaw(float amps) { return static_cast<float>(static_cast<double>(amps) * 24.576); }

float RawToMilliamps(float raw) {
  return static_cast<float>(static_cast<double>(raw) / 0.024576);
}

}  // namespace kelvara
