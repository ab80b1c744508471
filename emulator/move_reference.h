#pragma once
// The test-move reference generator: a trapezoidal (or, for a short length, triangular) move
// forward by the length, a dwell, the same move back, another dwell, repeated.
//
// Velocities are in 1/100 count per 0.5 ms tick, the acceleration is the velocity step per
// tick in the same unit, as the drive's registers 21 and 22 give them.
#include <cstdint>

namespace kelvara::emulator {

struct MoveProfile {
  double accel = 0;      // 1/100 count per tick, per tick
  double speed = 0;      // 1/100 count per tick
  double length = 0;     // counts
  std::uint32_t dwell_ticks = 0;
  std::uint32_t repetitions = 0;  // forward-and-back cycles
};

class MoveReference {
 public:
  // Starts from the current reference position. A profile that cannot move (no acceleration,
  // speed, length or repetitions) leaves the generator idle.
  void Start(const MoveProfile& profile);
  // Halts the reference where it is.
  void Stop();
  // One 0.5 ms tick.
  void Tick();

  bool active() const { return state_ != State::kIdle; }
  double position() const { return origin_ + s_; }         // counts
  double velocity() const { return active() ? v_ / 100.0 : 0.0; }  // counts per tick
  std::uint32_t cycles_done() const { return cycles_done_; }

 private:
  enum class State {
    kIdle,
    kAccelForward,
    kCruiseForward,
    kDecelForward,
    kDwellFar,
    kAccelBack,
    kCruiseBack,
    kDecelBack,
    kDwellStart,
  };

  MoveProfile profile_;
  State state_ = State::kIdle;
  double origin_ = 0;  // absolute position of the start of the current cycle
  double s_ = 0;       // position within the cycle, counts
  double v_ = 0;       // 1/100 count per tick
  double limit_ = 0;   // the velocity limit of the current leg
  double turn_ = 0;    // where cruising ends
  std::uint32_t dwell_ = 0;
  std::uint32_t cycles_done_ = 0;
};

}  // namespace kelvara::emulator
