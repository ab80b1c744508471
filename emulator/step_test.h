#pragma once
// The current step test. The drive steps the flux (d) axis current from 0 to the amplitude of
// register 4 and records the measured current at every period of the current loop (50 us),
// 200 samples from the moment of the step. The d axis makes no torque, so the rotor stays
// where it is and the response is that of the PI loop on the winding's resistance and
// inductance alone: a larger Kp rises faster, too large a one overshoots and rings, and
// without Ki the current settles short of the amplitude.
//
// The tool reads the response right after the start command, so it is computed at once.
#include <array>
#include <cstdint>
#include <span>

#include "emulator/drive_parameters.h"
#include "emulator/measurement_noise.h"
#include "emulator/motor.h"

namespace kelvara::emulator {

class StepTest {
 public:
  static constexpr std::size_t kSamples = 200;

  // amplitude in the raw current unit (A x 24.576), as register 4 holds it. Returns the error
  // bits the test tripped (over-current); the power stage then went off and the current
  // decayed for the rest of the recording.
  std::uint16_t Run(std::uint16_t amplitude, const DriveParameters& parameters, const MotorConstants& motor);

  std::span<const std::int16_t> response() const { return response_; }

 private:
  std::array<std::int16_t, kSamples> response_{};
  MeasurementNoise noise_{2024};
};

}  // namespace kelvara::emulator
