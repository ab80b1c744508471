#pragma once
// The drive's position controller, run every 0.5 ms tick: a PID on the position error in
// encoder counts whose output is the torque (q) current command, plus acceleration
// feed-forward (Kaff) from the reference. No velocity loop sits in between, so the following
// error is mostly what it takes to accelerate the load: it grows as Kp falls, and Kd is
// what damps the ringing that a high Kp brings.
#include <cstdint>

#include "emulator/drive_parameters.h"

namespace kelvara::emulator {

// Scale of the registers, chosen so that the factory gains (Kp 600, Ki 0, Kd 200) give the
// emulated motor and load a stable, slightly underdamped loop at 4000 lines.
constexpr double kPositionKpAmpsPerCount = 1.5e-5;                 // per unit of register 6
constexpr double kPositionKiAmpsPerCountTick = 4e-7;               // per unit of register 7
constexpr double kPositionKdAmpsPerCountPerTick = 2.5e-3;          // per unit of register 8
// Per unit of register 13, per 1/100 count per tick of velocity change in a tick: about 1000
// makes the feed-forward supply the current that accelerates the load at 4000 lines.
constexpr double kKaffAmpsPerAccelUnit = 1.885e-4;
// The derivative is filtered over a millisecond: a count's quantisation step would otherwise
// make the current command chatter.
constexpr double kDerivativeFilterTicks = 2.0;

// What one unit of registers 6, 7, 8 and 13 means inside the drive (set by the firmware per
// motor; the motor presets differ in it).
struct PositionGainScaling {
  double kp = kPositionKpAmpsPerCount;
  double ki = kPositionKiAmpsPerCountTick;
  double kd = kPositionKdAmpsPerCountPerTick;
  double kaff = kKaffAmpsPerAccelUnit;
};

class PositionLoop {
 public:
  // error in counts; reference_accel in 1/100 count per tick per tick (encoder counts, after
  // the gear). Returns the current command in amperes within +-current_limit.
  double Update(const DriveParameters& parameters, std::int64_t error, double reference_accel,
                double current_limit, const PositionGainScaling& scaling = {});
  // Forgets the integral and the derivative history (the loop is switched on afresh).
  void Reset();

  double derivative() const { return derivative_; }

 private:
  double integral_ = 0;    // A
  double derivative_ = 0;  // A, filtered
  std::int64_t last_error_ = 0;
  bool fresh_ = true;
};

}  // namespace kelvara::emulator
