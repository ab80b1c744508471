#pragma once
// The test-move reference generator: after a start delay, a trapezoidal (or, for a short length,
// triangular) move forward by the length, a dwell, the same move back, another dwell, repeated.
//
// Velocities are in 1/100 count per 0.5 ms tick and the acceleration is the velocity step per
// tick in the same unit, as registers 21 and 22 give them. The arithmetic is 32-bit float and
// the state machine is tick for tick the one the tool replays to draw the reference beside a
// captured trace, so the tool's reference and the drive's agree to the bit; change neither
// without the other.
#include <cstdint>

namespace kelvara::emulator {

struct MoveProfile {
  float accel = 0;   // 1/100 count per tick, per tick
  float speed = 0;   // 1/100 count per tick
  float length = 0;  // counts
  float dwell_ticks = 0;
  std::uint32_t repetitions = 0;  // forward-and-back cycles
  // Ticks of standstill between the start command and the first motion, so that a trace that
  // begins with the move shows the drive at rest first (the tool expects six trace samples).
  std::uint32_t start_delay_ticks = 0;
};

class MoveReference {
 public:
  // Starts a new move from where the reference stands (position() counts from 0 again). A
  // profile that cannot move (no acceleration, speed, length or repetitions) leaves the
  // generator idle. A start while the reference still moves first ramps it down.
  void Start(const MoveProfile& profile);
  // Ramps the velocity down with the profile's acceleration and goes idle at standstill.
  void Stop();
  // Halts at once: the power stage is off and the reference must not run away from the motor.
  void Abort();

  // One 0.5 ms tick. Returns true if this tick is the first motion of a cycle (a move start).
  bool Tick();

  bool active() const { return state_ != State::kIdle; }
  // A cycle may still begin: started and neither stopping nor done.
  bool cycle_pending() const { return active() && state_ != State::kStopping; }
  float position() const { return s_; }  // counts from the start of the move
  // Counts from where the generator was first started. A new start does not move it; the end
  // of a cycle does by the few counts the return leg fell short, since each cycle starts again
  // from exactly 0.
  double absolute() const { return base_ + s_; }
  float velocity() const { return v_; }  // 1/100 count per tick
  std::uint32_t cycles_done() const { return cycles_done_; }

 private:
  enum class State {
    kIdle,
    kWaiting,        // before a cycle: the start delay, or one tick between cycles
    kAccelForward,
    kCruiseForward,
    kDecelForward,
    kDwellFar,
    kTurning,
    kAccelBack,
    kCruiseBack,
    kDecelBack,
    kDwellStart,
    kStopping,
  };

  void BeginWaiting();

  MoveProfile profile_;
  State state_ = State::kIdle;
  double base_ = 0;  // where the current move started
  float s_ = 0;      // position within the cycle, counts
  float v_ = 0;      // 1/100 count per tick
  float limit_ = 0;  // the velocity limit of the current leg
  float turn_ = 0;   // where cruising ends
  float dwell_ = 0;
  std::uint32_t wait_ticks_ = 0;
  std::uint32_t cycles_done_ = 0;
  bool restart_after_stop_ = false;
};

}  // namespace kelvara::emulator
