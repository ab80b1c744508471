#pragma once
// Stand-in for the servo model until the physics (current loop, motor, encoder) is written.
//
// The motor position follows the reference like a damped second-order system whose speed and
// damping follow the position loop gains, so traces look plausible: a following error that
// grows with speed and rings after each change of acceleration, a velocity profile, and a
// current proportional to the acceleration plus friction. The real model replaces this class;
// Drive only needs the Tick/Feedback/Settled interface.
#include <cstdint>

#include "emulator/drive_parameters.h"

namespace kelvara::emulator {

// What the drive measures and commands in one tick.
struct ServoFeedback {
  std::int32_t p_ref = 0;  // position reference, counts
  std::int32_t p_bak = 0;  // position feedback (encoder), counts
  std::int32_t i_ref = 0;  // current command, raw current unit (A x 24.576)
  std::int32_t i_bak = 0;  // current feedback, raw current unit
  double velocity = 0;     // feedback velocity, counts per tick
};

class PlaceholderServo {
 public:
  // One 0.5 ms tick towards the given reference.
  void Tick(const DriveParameters& parameters, double reference, double reference_velocity);

  const ServoFeedback& feedback() const { return feedback_; }
  // At rest on the reference: ticking on would change nothing.
  bool Settled() const { return settled_; }

 private:
  double position_ = 0;  // counts
  double velocity_ = 0;  // counts per tick
  double last_reference_velocity_ = 0;
  std::uint32_t noise_ = 12345;
  bool settled_ = true;
  ServoFeedback feedback_;
};

}  // namespace kelvara::emulator
