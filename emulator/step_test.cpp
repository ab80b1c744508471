/*
 * Runs the whole step test in one call. A fresh winding and current loop are stepped for kSamples
 * loop periods against a fixed reference. Each period's winding current, plus noise, is stored in
 * raw units in response_, so the recording is complete when Run returns.
 */
#include "emulator/step_test.h"

#include <algorithm>
#include <cmath>

#include "emulator/current_loop.h"
#include "emulator/error_history.h"
#include "emulator/servo.h"

namespace kelvara::emulator {

std::uint16_t StepTest::Run(std::uint16_t amplitude, const DriveParameters& parameters, const MotorConstants& motor) {
  // Register 4 is unsigned; a negative amplitude arrives as its two's complement.
  const double reference = static_cast<std::int16_t>(amplitude) / kRawCurrentPerAmp;
  const CurrentLoopGains gains = CurrentLoopGains::FromRegisters(parameters.current_kp, parameters.current_ki, motor.current_scaling);
  Winding winding;
  winding.Configure(motor, kCurrentLoopPeriod);
  CurrentLoop loop;
  double applied = 0;
  bool on = true;
  std::uint16_t errors = 0;
  for (std::size_t k = 0; k < kSamples; ++k) {
    if (on) {
      // The voltage computed here is applied only on the next period, while the winding takes the
      // one from the previous period, so each voltage acts one period after the current it came
      // from.
      const double next = loop.Update(gains, reference, winding.current(), kVoltageLimit);
      winding.Update(applied, 0);
      applied = next;
      if (std::abs(winding.current()) > kOverCurrentTrip) {
        errors |= error_bit::kOverCurrent;
        on = false;
      }
    } else {
      winding.Freewheel(motor.bus_voltage);
    }
    const long raw = std::lround(winding.current() * kRawCurrentPerAmp + noise_.Next(kCurrentNoiseRaw));
    response_[k] = static_cast<std::int16_t>(std::clamp<long>(raw, -32768, 32767));
  }
  return errors;
}

}  // namespace kelvara::emulator
