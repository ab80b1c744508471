/*
 * Steps one servo axis per Tick: it advances the geared position reference, checks the following
 * error and gets a current command from the position loop, then runs ten current-loop periods
 * through the winding and rotor, checking for over-current. At the end of the tick it records
 * feedback sampled at the tick's start and decides whether the axis is settled. Enable and Disable
 * reset loop and bridge state, and ChangeMotor reconfigures the winding for a new motor.
 */
#include "emulator/servo.h"

#include <cmath>
#include <cstdlib>
#include <numbers>

#include "emulator/error_history.h"

namespace kelvara::emulator {

namespace {

// One ampere is 24.576 raw units, rounded to the nearest integer: 1 A gives 25.
std::int32_t ToRaw(double amps) { return static_cast<std::int32_t>(std::lround(amps * kRawCurrentPerAmp)); }

}  // namespace

Servo::Servo(const MotorConstants& motor) : motor_(motor) { winding_.Configure(motor_, kCurrentLoopPeriod); }

void Servo::ChangeMotor(const MotorConstants& motor) {
  motor_ = motor;
  winding_.Configure(motor_, kCurrentLoopPeriod);
  // Clearing settled_ makes the caller keep ticking until the new motor has come to rest.
  settled_ = false;
}

void Servo::Enable() {
  // A repeated Enable returns early, so loop state is not reset while the stage is already on.
  if (enabled_) return;
  enabled_ = true;
  current_loop_.Reset();
  position_loop_.Reset();
  applied_volts_ = 0;
  settled_ = false;
}

void Servo::Disable() {
  enabled_ = false;
  applied_volts_ = 0;
  settled_ = false;
}

std::int64_t Servo::EncoderCount(std::uint16_t lines) {
  const auto raw = [&](std::uint16_t n) {
    return static_cast<std::int64_t>(std::floor(rotor_.revolutions() * n));
  };
  // A new line count changes the resolution from here on, not the position already counted.
  if (lines != lines_) {
    // For example, at 2.5 revolutions counted as 2500 with 1000 lines, switching to 2000 lines
    // gives raw 5000 and offset -2500, so the count stays 2500 and then grows 2000 per revolution;
    // the first call, with lines_ still 0, takes no offset.
    if (lines_ != 0) count_offset_ = last_count_ - raw(lines);
    lines_ = lines;
  }
  last_count_ = raw(lines) + count_offset_;
  return last_count_;
}

std::uint16_t Servo::Tick(const DriveParameters& parameters, double reference_step, double reference_accel) {
  // With a gear of 2/1, every reference step and acceleration counts double in encoder counts.
  const double gear = static_cast<double>(parameters.gear_numerator) / parameters.gear_denominator;
  const std::int64_t position = EncoderCount(parameters.encoder_lines);
  const double current_before = winding_.current();
  const double speed_before = rotor_.speed();
  std::uint16_t errors = 0;

  double command = 0;
  std::int64_t error = 0;
  if (enabled_) {
    reference_ += reference_step * gear;
    error = std::llround(reference_) - position;
    const std::uint16_t limit = parameters.following_error_limit;
    // With a limit of 100, an error of -101 trips and the stage is disabled for the rest of the
    // tick.
    if (limit != 0 && std::llabs(error) > limit) {
      errors |= error_bit::kFollowing;
      Disable();
    } else {
      command = position_loop_.Update(parameters, error, reference_accel * gear, kCurrentLimit, motor_.position_scaling);
    }
  }

  const CurrentLoopGains gains = CurrentLoopGains::FromRegisters(parameters.current_kp, parameters.current_ki, motor_.current_scaling);
  for (int period = 0; period < kCurrentPeriodsPerTick; ++period) {
    const double back_emf = motor_.torque_constant * rotor_.speed();
    if (enabled_) {
      // The voltage computed now is applied in the next period, so the winding always sees the
      // bridge one period late.
      const double next_volts = current_loop_.Update(gains, command, winding_.current(), kVoltageLimit);
      winding_.Update(applied_volts_, back_emf);
      applied_volts_ = next_volts;
    } else {
      // When disabled, the winding is handled by Freewheel with the bus voltage rather than by the
      // current loop.
      winding_.Freewheel(motor_.bus_voltage);
    }
    rotor_.Update(motor_, motor_.torque_constant * winding_.current(), kCurrentLoopPeriod);
    // Checked only while enabled: after a trip the remaining periods freewheel and cannot trip
    // again.
    if (enabled_ && std::abs(winding_.current()) > kOverCurrentTrip) {
      errors |= error_bit::kOverCurrent;
      Disable();
    }
  }

  // The drive samples its encoder and current at the start of the tick, when the loop runs:
  // the trace shows the error the loop worked on.
  if (!enabled_) reference_ = static_cast<double>(position);
  // The position, current_before and speed_before were all taken before the current periods, so
  // the feedback matches what the loop acted on.
  feedback_.p_bak = position;
  feedback_.p_ref = std::llround(reference_);
  feedback_.i_ref = ToRaw(command);
  feedback_.i_bak = static_cast<std::int32_t>(
      std::lround(current_before * kRawCurrentPerAmp + noise_.Next(kCurrentNoiseRaw)));
  // Converts rad/s to counts per tick: 2π rad/s with 1000 lines gives 1 × 1000 × 0.0005 = 0.5.
  feedback_.velocity = speed_before / (2 * std::numbers::pi) * parameters.encoder_lines * kTickSeconds;

  // held is the current whose torque equals the Coulomb friction; a current at or below it cannot
  // move a rotor that is stuck.
  const double held = motor_.coulomb_friction / motor_.torque_constant;
  if (enabled_) {
    settled_ = reference_step == 0 && speed_before == 0 && rotor_.stuck() &&
               (parameters.position_ki == 0 || error == 0) && std::abs(position_loop_.derivative()) < 1e-6 &&
               std::abs(winding_.current() - current_before) < 1e-7 && std::abs(command) <= held &&
               std::abs(winding_.current()) <= held;
  } else {
    // Off, the axis is at rest once the rotor is stuck and no current flows.
    settled_ = rotor_.stuck() && winding_.current() == 0;
  }
  return errors;
}

}  // namespace kelvara::emulator
