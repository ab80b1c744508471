#include "emulator/placeholder_servo.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kelvara::emulator {

namespace {

constexpr double kTickSeconds = 0.0005;
// Raw current per count/tick^2 of acceleration: a 0.1 count/tick^2 ramp takes about 2 A.
constexpr double kCurrentPerAccel = 500.0;
constexpr double kFrictionCurrent = 3.0;

std::int32_t Round(double x) { return static_cast<std::int32_t>(std::lround(x)); }

}  // namespace

void PlaceholderServo::Tick(const DriveParameters& parameters, double reference, double reference_velocity) {
  // Loop bandwidth grows with the square root of Kp (20 Hz at the factory 600), damping with Kd.
  const double hz = std::clamp(20.0 * std::sqrt(parameters.position_kp / 600.0), 1.0, 150.0);
  const double wn = 2 * std::numbers::pi * hz * kTickSeconds;  // rad per tick
  const double zeta = std::clamp(0.1 + parameters.position_kd / 400.0, 0.05, 2.0);
  // Kaff feeds the reference velocity forward (1000 = all of it), which removes the lag.
  const double feed_forward = std::min(parameters.kaff, std::uint16_t{1000}) / 1000.0;

  const double error = reference - position_;
  // Limiting the damping term keeps the explicit update stable at the highest gains.
  const double damping = std::min(2 * zeta * wn, 1.0);
  const double accel = wn * wn * error + damping * (feed_forward * reference_velocity - velocity_);
  velocity_ += accel;
  position_ += velocity_;

  noise_ = noise_ * 1103515245u + 12345u;
  const int dither = static_cast<int>((noise_ >> 16) % 3) - 1;

  const double reference_accel = reference_velocity - last_reference_velocity_;
  last_reference_velocity_ = reference_velocity;
  const double friction = std::abs(velocity_) > 1e-3 ? std::copysign(kFrictionCurrent, velocity_) : 0.0;

  feedback_.p_ref = Round(reference);
  feedback_.p_bak = static_cast<std::int32_t>(std::floor(position_));  // encoder quantisation
  feedback_.i_ref = Round(kCurrentPerAccel * (accel + reference_accel) / 2 + friction);
  feedback_.i_bak = Round(kCurrentPerAccel * accel + friction) + dither;
  feedback_.velocity = velocity_;

  settled_ = std::abs(error) < 0.01 && std::abs(velocity_) < 1e-4 && reference_velocity == 0;
  if (settled_) {
    position_ = reference;
    velocity_ = 0;
    feedback_.p_bak = static_cast<std::int32_t>(std::floor(position_));
    feedback_.i_ref = 0;
    feedback_.i_bak = dither;
    feedback_.velocity = 0;
  }
}

}  // namespace kelvara::emulator
