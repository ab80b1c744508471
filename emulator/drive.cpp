#include "emulator/drive.h"

#include <cmath>

namespace kelvara::emulator {

void Drive::StartMove() {
  MoveProfile profile;
  profile.accel = settings_.move_accel;
  profile.speed = settings_.move_speed;
  // Only the low eight bits of the high word count: moves are at most 24 bits long.
  profile.length = (settings_.move_length_high & 0xFF) * 65536.0 + settings_.move_length_low;
  profile.dwell_ticks = settings_.move_dwell;
  profile.repetitions = settings_.move_repetitions;
  move_.Start(profile);
}

void Drive::StopMove() { move_.Stop(); }

void Drive::StartStepTest() { step_.Start(settings_.step_amplitude, parameters_); }

void Drive::LeaveStepTest() { step_.Leave(); }

void Drive::ArmCapture(std::uint16_t samples) {
  capture_.Arm(samples, settings_.trace_period, settings_.trace_mask, servo_.feedback());
}

bool Drive::TraceReady() const { return capture_.complete() && !options_.capture_never_completes; }

std::int32_t Drive::Watch(std::size_t slot) const {
  const ServoFeedback& fb = servo_.feedback();
  switch (slot) {
    case 0: return fb.p_bak;
    case 1: return static_cast<std::int32_t>(std::lround(fb.velocity * 100));  // 1/100 count per tick
    case 2: return fb.i_bak;
    case 3: return fb.p_ref - fb.p_bak;
    case 4: return static_cast<std::int32_t>(ticks_ / 2);  // milliseconds since power-up
    default: return 0;
  }
}

void Drive::Tick() {
  move_.Tick();
  servo_.Tick(parameters_, move_.position(), move_.velocity());
  capture_.Tick(servo_.feedback());
  ++ticks_;
}

void Drive::AdvanceTo(std::uint64_t tick) {
  while (ticks_ < tick) {
    if (Quiescent()) {
      ticks_ = tick;
      return;
    }
    Tick();
  }
}

bool Drive::Quiescent() const { return !move_.active() && servo_.Settled() && !capture_.running(); }

}  // namespace kelvara::emulator
