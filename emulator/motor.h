#pragma once
// The emulated motor and load: a permanent-magnet servo motor seen along its two current axes.
// The torque (q) axis is a DC-motor equivalent: winding resistance and inductance, back-EMF,
// torque constant, inertia, viscous and Coulomb friction. The flux (d) axis has the same
// winding but makes no torque; the current step test runs on it so the rotor stays put.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "emulator/current_loop.h"
#include "emulator/position_loop.h"

namespace kelvara::emulator {

// A 400 W class motor with a flywheel load. SI units.
struct MotorConstants {
  double resistance = 1.5;          // ohm, per axis
  double inductance = 5e-3;         // henry, per axis
  double torque_constant = 0.4;     // N m / A, also the back-EMF constant in V s / rad
  double inertia = 1.2e-3;          // kg m^2, rotor and load
  double viscous_friction = 2e-4;   // N m per rad/s
  double coulomb_friction = 0.05;   // N m
  double bus_voltage = 310.0;       // V
  // How the drive's firmware scales the gain registers for this motor.
  CurrentGainScaling current_scaling;
  PositionGainScaling position_scaling;
};

// The plants the emulator can play (--motor), so that whatever models the drive from what it
// returns can be shown to work on more than one.
//  default: the constants above.
//  heavy:   five times the inertia, a slower winding (more inductance and resistance), more
//           friction, and every gain register scaled differently inside the drive. The
//           factory gains are stable on it but clearly worse: a slower current loop and a
//           softer, less damped position loop.
std::span<const std::string_view> MotorPresetNames();
std::optional<MotorConstants> MotorPreset(std::string_view name);

// One winding. Update() is exact for a voltage held over the step (the drive's PWM holds its
// output between updates). With the power stage off the current freewheels through the
// bridge diodes against the bus until it is zero, and then stays zero.
class Winding {
 public:
  void Configure(const MotorConstants& motor, double dt_seconds);
  void Update(double volts, double back_emf);
  void Freewheel(double bus_voltage);

  double current() const { return current_; }
  void set_current(double amps) { current_ = amps; }

 private:
  double resistance_ = 1;
  double decay_ = 0;  // exp(-R dt / L)
  double current_ = 0;
};

// Rotor and load. Positions are kept in revolutions, so the encoder reading is a product.
class Rotor {
 public:
  // Applies the motor torque over dt. Coulomb friction holds the rotor at standstill until
  // the torque exceeds it, and stops it rather than reversing it when it decelerates.
  void Update(const MotorConstants& motor, double torque, double dt_seconds);

  double speed() const { return speed_; }           // rad/s
  double revolutions() const { return revolutions_; }
  bool stuck() const { return speed_ == 0; }

 private:
  double speed_ = 0;
  double revolutions_ = 0;
};

}  // namespace kelvara::emulator
