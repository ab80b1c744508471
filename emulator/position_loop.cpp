/*
 * Runs the position PID once per tick and returns a clamped current command. The integral, the
 * filtered derivative and the previous error carry over between calls. Reset sets fresh_, so the
 * next Update seeds the previous error instead of reacting to a jump.
 */
#include "emulator/position_loop.h"

#include <algorithm>

namespace kelvara::emulator {

double PositionLoop::Update(const DriveParameters& parameters, std::int64_t error, double reference_accel,
                            double current_limit, const PositionGainScaling& scaling) {
  if (fresh_) {
    last_error_ = error;  // no derivative kick when the loop comes on
    fresh_ = false;
  }
  const auto e = static_cast<double>(error);
  // The integral is clamped to ±current_limit, so it cannot wind up beyond what the output can
  // use.
  integral_ = std::clamp(integral_ + parameters.position_ki * scaling.ki * e, -current_limit,
                         current_limit);
  const double change = static_cast<double>(error - last_error_);
  last_error_ = error;
  const double raw_derivative = parameters.position_kd * scaling.kd * change;
  // This is a first-order low-pass filter: with kDerivativeFilterTicks of 2, each tick closes a
  // third of the gap. A step to 300 gives 100, then 166.7, then 211.1.
  derivative_ += (raw_derivative - derivative_) / (kDerivativeFilterTicks + 1);
  const double command = parameters.position_kp * scaling.kp * e + integral_ + derivative_ +
                         parameters.kaff * scaling.kaff * reference_accel;
  return std::clamp(command, -current_limit, current_limit);
}

void PositionLoop::Reset() {
  integral_ = 0;
  derivative_ = 0;
  fresh_ = true;
}

}  // namespace kelvara::emulator
