#pragma once
// The servo axis: position loop, torque current loop, power stage, motor and encoder, stepped
// in 0.5 ms ticks with the current loop and the motor in 50 us periods inside each tick.
//
// It detects the errors a drive trips on: a following error beyond register 18 (0 switches
// the check off) and a current beyond the over-current threshold. Either switches the power
// stage off at once and is reported to the caller, which keeps the error history.
#include <cstdint>

#include "emulator/current_loop.h"
#include "emulator/drive_parameters.h"
#include "emulator/measurement_noise.h"
#include "emulator/motor.h"
#include "emulator/position_loop.h"

namespace kelvara::emulator {

// The drive's raw current unit, as the trace, the step test and register 4 use it.
constexpr double kRawCurrentPerAmp = 24.576;
// What the position loop may ask for, and where the hardware trips.
constexpr double kCurrentLimit = 8.0;       // A
constexpr double kOverCurrentTrip = 10.0;   // A
// The bridge cannot make more than this of the bus voltage.
constexpr double kVoltageLimit = 300.0;     // V
constexpr int kCurrentPeriodsPerTick = 10;  // 0.5 ms / 50 us
constexpr double kTickSeconds = 0.0005;

// What the drive measures and commands, as of the end of a tick.
struct ServoFeedback {
  std::int64_t p_ref = 0;  // position command, counts
  std::int64_t p_bak = 0;  // encoder, counts
  std::int32_t i_ref = 0;  // torque current command, raw current unit
  std::int32_t i_bak = 0;  // torque current as measured (with a little noise), raw current unit
  double velocity = 0;     // motor speed, counts per tick
};

class Servo {
 public:
  explicit Servo(const MotorConstants& motor = {});

  // One tick. reference_step is how far the position reference moves in this tick and
  // reference_accel its velocity change (1/100 count per tick, per tick), both in command
  // units before the electronic gear. Returns the error bits detected in this tick.
  std::uint16_t Tick(const DriveParameters& parameters, double reference_step, double reference_accel);

  // The power stage. Switched on, the position loop starts afresh from where the motor is;
  // while it is off the reference follows the motor.
  void Enable();
  void Disable();
  bool enabled() const { return enabled_; }

  const ServoFeedback& feedback() const { return feedback_; }
  // Ticking on would change nothing: no reference motion, the rotor held by friction, the
  // currents and the loops at rest.
  bool Settled() const { return settled_; }

  double torque_current() const { return winding_.current(); }  // A
  double speed() const { return rotor_.speed(); }                // rad/s
  const MotorConstants& motor() const { return motor_; }
  // Another motor and load from here on, the rotor where it is (a swapped load).
  void ChangeMotor(const MotorConstants& motor);

 private:
  std::int64_t EncoderCount(std::uint16_t lines);

  MotorConstants motor_;
  Winding winding_;
  Rotor rotor_;
  CurrentLoop current_loop_;
  PositionLoop position_loop_;
  bool enabled_ = true;
  double reference_ = 0;       // counts, after the gear
  double applied_volts_ = 0;   // what the bridge applies in this current period
  std::uint16_t lines_ = 0;    // encoder lines the count was last taken with
  std::int64_t count_offset_ = 0;
  std::int64_t last_count_ = 0;
  MeasurementNoise noise_{12345};
  bool settled_ = true;
  ServoFeedback feedback_;
};

}  // namespace kelvara::emulator
