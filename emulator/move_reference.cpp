#include "emulator/move_reference.h"

namespace kelvara::emulator {

void MoveReference::Start(const MoveProfile& profile) {
  origin_ += s_;
  s_ = 0;
  v_ = 0;
  dwell_ = 0;
  cycles_done_ = 0;
  profile_ = profile;
  if (profile.accel <= 0 || profile.speed <= 0 || profile.length <= 0 || profile.repetitions == 0) {
    state_ = State::kIdle;
    return;
  }
  v_ = profile.accel;
  limit_ = profile.speed;
  state_ = State::kAccelForward;
}

void MoveReference::Stop() {
  origin_ += s_;
  s_ = 0;
  v_ = 0;
  state_ = State::kIdle;
}

void MoveReference::Tick() {
  const double d = profile_.accel;
  const double length = profile_.length;
  const double half = length / 2;
  // Every comparison uses v and s as they stand at the start of the tick.
  switch (state_) {
    case State::kIdle:
      return;
    case State::kAccelForward:
      if (half <= s_) {
        v_ -= d;
        state_ = State::kDecelForward;
      } else if (v_ >= limit_) {
        v_ = limit_;
        turn_ = length - s_;
        state_ = State::kCruiseForward;
      } else {
        v_ += d;
      }
      break;
    case State::kCruiseForward:
      if (s_ >= turn_) state_ = State::kDecelForward;
      break;
    case State::kDecelForward:
      if (s_ >= length || v_ < d) {
        v_ = 0;
        dwell_ = 1;
        state_ = State::kDwellFar;
      } else {
        v_ -= d;
      }
      break;
    case State::kDwellFar:
      v_ = 0;
      if (++dwell_ > profile_.dwell_ticks) {
        v_ = -d;
        limit_ = -profile_.speed;
        state_ = State::kAccelBack;
      }
      break;
    case State::kAccelBack:
      if (half >= s_) {
        v_ += d;
        state_ = State::kDecelBack;
      } else if (v_ <= limit_) {
        v_ = limit_;
        turn_ = length - s_;
        state_ = State::kCruiseBack;
      } else {
        v_ -= d;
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
        v_ += d;
      }
      break;
    case State::kDwellStart:
      v_ = 0;
      if (++dwell_ > profile_.dwell_ticks) {
        // The return leg may stop a fraction of a count short of the start; the next cycle
        // begins from where the reference really is.
        origin_ += s_;
        s_ = 0;
        if (++cycles_done_ >= profile_.repetitions) {
          state_ = State::kIdle;
          return;
        }
        v_ = d;
        limit_ = profile_.speed;
        state_ = State::kAccelForward;
      }
      break;
  }
  s_ += v_ / 100.0;
}

}  // namespace kelvara::emulator
