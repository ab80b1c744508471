/*
 * Steps a 32-bit float state machine once per tick to produce the move reference's velocity and
 * position. Start checks the profile and either begins waiting or, while the reference still
 * moves, ramps down through kStopping and then restarts. Stop ends motion with a ramp, Abort at
 * once. Each Tick first sets the velocity by the current state's rule, then advances the position
 * by a hundredth of that velocity. base_ collects the position at each start so absolute() stays
 * continuous.
 */
#include "emulator/move_reference.h"

namespace kelvara::emulator {

void MoveReference::Start(const MoveProfile& profile) {
  if (profile.accel <= 0 || profile.speed <= 0 || profile.length <= 0 || profile.repetitions == 0) {
    Stop();  // with the old profile's deceleration
    return;
  }
  // The new profile is stored before the ramp-down, so a start during motion stops with the new
  // profile's acceleration.
  profile_ = profile;
  cycles_done_ = 0;
  if (v_ != 0) {
    // Never jump the reference's velocity: finish the old motion, then start.
    state_ = State::kStopping;
    restart_after_stop_ = true;
    return;
  }
  BeginWaiting();
}

void MoveReference::BeginWaiting() {
  // Folds the distance covered into base_, so position() restarts from 0 while absolute() does not
  // jump.
  base_ += s_;
  s_ = 0;
  v_ = 0;
  dwell_ = 0;
  wait_ticks_ = profile_.start_delay_ticks;
  restart_after_stop_ = false;
  state_ = State::kWaiting;
}

void MoveReference::Stop() {
  restart_after_stop_ = false;
  state_ = v_ != 0 ? State::kStopping : State::kIdle;
}

void MoveReference::Abort() {
  v_ = 0;
  restart_after_stop_ = false;
  state_ = State::kIdle;
}

bool MoveReference::Tick() {
  const float d = profile_.accel;
  const float f = profile_.speed;
  const float length = profile_.length;
  const float half = length / 2;
  bool cycle_start = false;
  // Every comparison uses v and s as they stand at the start of the tick.
  switch (state_) {
    case State::kIdle:
      return false;
    case State::kWaiting:
      if (wait_ticks_ > 0) {
        --wait_ticks_;
        v_ = 0;
      } else {
        v_ = d;
        limit_ = f;
        state_ = State::kAccelForward;
        cycle_start = true;
      }
      break;
    case State::kAccelForward:
      // Reaching half the length before the speed limit gives a triangular profile, which turns
      // straight into deceleration.
      if (half <= s_) {
        v_ = v_ - d;
        state_ = State::kDecelForward;
      } else if (v_ >= limit_) {
        v_ = limit_;
        // Cruising ends as far from the end as acceleration took from the start, so the
        // deceleration mirrors it. For example, if acceleration took 30 counts of a 200-count
        // move, turn_ is 170.
        turn_ = length - s_;
        state_ = State::kCruiseForward;
      } else {
        v_ = v_ + d;
      }
      break;
    case State::kCruiseForward:
      if (s_ >= turn_) state_ = State::kDecelForward;
      break;
    case State::kDecelForward:
      // The leg ends when the target is reached or less than one velocity step is left. The
      // velocity is set to 0 rather than stepped past it.
      if (s_ >= length || v_ < d) {
        v_ = 0;
        dwell_ = 1;
        state_ = State::kDwellFar;
      } else {
        v_ = v_ - d;
      }
      break;
    case State::kDwellFar:
      v_ = 0;
      dwell_ = dwell_ + 1;
      // dwell_ is 1 on the tick deceleration ends, so with dwell_ticks 3 this state runs three
      // ticks before turning.
      if (dwell_ > profile_.dwell_ticks) state_ = State::kTurning;
      break;
    case State::kTurning:
      // v_ is 0 after the dwell, so the return leg starts at -d.
      v_ = v_ - d;
      limit_ = -f;
      state_ = State::kAccelBack;
      break;
    case State::kAccelBack:
      if (half >= s_) {
        v_ = v_ + d;
        state_ = State::kDecelBack;
      } else if (v_ <= limit_) {
        v_ = limit_;
        // On the way back s_ falls from the far end, and length − s_ is the mirrored point. For
        // example, with length 200, reaching the limit at s = 170 gives turn_ = 30.
        turn_ = length - s_;
        state_ = State::kCruiseBack;
      } else {
        v_ = v_ - d;
      }
      break;
    case State::kCruiseBack:
      if (s_ <= turn_) state_ = State::kDecelBack;
      break;
    case State::kDecelBack:
      if (s_ <= 0 || v_ > -d) {
        v_ = 0;
        dwell_ = 1;
        state_ = State::kDwellStart;
      } else {
        v_ = v_ + d;
      }
      break;
    case State::kDwellStart:
      v_ = 0;
      dwell_ = dwell_ + 1;
      if (dwell_ > profile_.dwell_ticks) {
        // Each cycle starts again from exactly where the first began.
        s_ = 0;
        wait_ticks_ = 0;
        // repetitions counts whole forward-and-back cycles, so with 2 the second pass through here
        // goes idle.
        state_ = ++cycles_done_ >= profile_.repetitions ? State::kIdle : State::kWaiting;
      }
      break;
    case State::kStopping:
      // Steps the velocity toward zero by one acceleration step in either direction and snaps it
      // to 0 once less than a step is left.
      if (v_ >= d) {
        v_ = v_ - d;
      } else if (v_ <= -d) {
        v_ = v_ + d;
      } else {
        v_ = 0;
      }
      if (v_ == 0) {
        if (restart_after_stop_) {
          BeginWaiting();
        } else {
          state_ = State::kIdle;
        }
      }
      break;
  }
  // Velocity is in hundredths of a count per tick, so v = 100 advances the position by one count
  // per tick.
  s_ = s_ + v_ / 100;
  return cycle_start;
}

}  // namespace kelvara::emulator
