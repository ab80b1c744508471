/*
 * Holds the motor presets and discrete-time models of one winding and of the rotor, which the
 * caller steps once per interval. Winding::Configure must run before Update, because it caches the
 * resistance and the per-step decay factor that the exact first-order step needs.
 */
#include "emulator/motor.h"

#include <cmath>
#include <numbers>

namespace kelvara::emulator {

namespace {

constexpr std::string_view kPresetNames[] = {"default", "heavy"};

MotorConstants Heavy() {
  MotorConstants m;
  m.resistance = 2.5;
  m.inductance = 20e-3;
  m.inertia = 6e-3;
  m.viscous_friction = 1e-3;
  m.coulomb_friction = 0.08;
  m.current_scaling = {.kp = 0.0075, .ki = 20.0};
  m.position_scaling = {.kp = 3e-5, .ki = 2e-7, .kd = 5e-3, .kaff = 3e-4};
  return m;
}

}  // namespace

std::span<const std::string_view> MotorPresetNames() { return kPresetNames; }

std::optional<MotorConstants> MotorPreset(std::string_view name) {
  // Any name other than the two listed presets yields nothing.
  if (name == "default") return MotorConstants{};
  if (name == "heavy") return Heavy();
  return std::nullopt;
}

void Winding::Configure(const MotorConstants& motor, double dt_seconds) {
  resistance_ = motor.resistance;
  decay_ = std::exp(-motor.resistance * dt_seconds / motor.inductance);
}

void Winding::Update(double volts, double back_emf) {
  const double final_current = (volts - back_emf) / resistance_;
  // The current approaches its steady-state value exponentially. For example, R = 1.5 ohm, 3 V and
  // no back-EMF give a final current of 2 A, and one step from 0 A reaches 2 × (1 − decay).
  current_ = final_current + (current_ - final_current) * decay_;
}

void Winding::Freewheel(double bus_voltage) {
  if (current_ == 0) return;
  const double before = current_;
  // The full bus voltage is applied against the current's direction with back-EMF left out. The
  // zero crossing is clamped so the current never reverses.
  Update(before > 0 ? -bus_voltage : bus_voltage, 0);
  if ((current_ > 0) != (before > 0)) current_ = 0;
}

void Rotor::Update(const MotorConstants& motor, double torque, double dt_seconds) {
  const double friction = motor.coulomb_friction;
  const double driving = torque - motor.viscous_friction * speed_;
  const double rate = dt_seconds / motor.inertia;
  double speed = speed_;
  if (speed == 0) {
    // From standstill the rotor moves only when the net torque exceeds Coulomb friction, and it is
    // driven only by the excess.
    if (std::abs(driving) > friction) speed = rate * (driving - std::copysign(friction, driving));
  } else {
    speed += rate * (driving - std::copysign(friction, speed));
    if ((speed > 0) != (speed_ > 0)) speed = 0;  // friction stops the rotor; it does not reverse it
  }
  // Integrates the speed over the step with the trapezoidal rule and converts radians to
  // revolutions, so 2π rad/s held for 1 s adds one revolution.
  revolutions_ += 0.5 * (speed_ + speed) * dt_seconds / (2 * std::numbers::pi);
  speed_ = speed;
}

}  // namespace kelvara::emulator
