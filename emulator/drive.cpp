#include "emulator/drive.h"

#include <cmath>
#include <cstdlib>
#include <utility>

namespace kelvara::emulator {

Drive::Drive(DriveOptions options) : options_(options), servo_(options.motor) {}

void Drive::Reset() {
  tripped_ = false;
  step_mode_ = false;
  servo_.Enable();
}

void Drive::CountStart() {
  if (starts_++ == options_.change_motor_after) {
    servo_.ChangeMotor(options_.changed_motor);
    events_.push_back({ticks_, "the motor and load changed"});
  }
}

void Drive::StartMove() {
  CountStart();
  Reset();
  MoveProfile profile;
  profile.accel = settings_.move_accel;
  profile.speed = settings_.move_speed;
  // Only the low eight bits of the high word count: moves are at most 24 bits long.
  profile.length = static_cast<float>((settings_.move_length_high & 0xFF) * 65536.0 + settings_.move_length_low);
  profile.dwell_ticks = settings_.move_dwell;
  profile.repetitions = settings_.move_repetitions;
  profile.start_delay_ticks = static_cast<std::uint32_t>(kPreTriggerSamples) * settings_.trace_period;
  move_.Start(profile);
  if (move_.cycle_pending()) capture_.OnMoveCommand();
}

void Drive::StopMove() { move_.Stop(); }

void Drive::StartStepTest() {
  CountStart();
  // The position loop is off while the current loop is tested.
  move_.Abort();
  tripped_ = false;
  step_mode_ = true;
  servo_.Disable();
  if (const std::uint16_t errors = step_.Run(settings_.step_amplitude, parameters_, servo_.motor()); errors != 0) {
    Trip(errors, "over-current in the current step test");
  }
}

void Drive::LeaveStepTest() {
  if (!step_mode_) return;
  step_mode_ = false;
  if (!tripped_) servo_.Enable();
}

void Drive::ArmCapture(std::uint16_t samples) {
  capture_.Arm(samples, settings_.trace_period, settings_.trace_mask, move_.cycle_pending(), servo_.feedback());
}

bool Drive::TraceReady() const { return capture_.complete() && !options_.capture_never_completes; }

std::int32_t Drive::Watch(std::size_t slot) const {
  const ServoFeedback& fb = servo_.feedback();
  switch (slot) {
    case 0: return static_cast<std::int32_t>(fb.p_bak);
    case 1: return static_cast<std::int32_t>(std::lround(fb.velocity * 100));  // 1/100 count per tick
    case 2: return fb.i_bak;
    case 3: return static_cast<std::int32_t>(fb.p_ref - fb.p_bak);
    case 4: return static_cast<std::int32_t>(ticks_ / 2);  // milliseconds since power-up
    default: return 0;
  }
}

std::vector<Drive::Event> Drive::TakeEvents() { return std::exchange(events_, {}); }

void Drive::Trip(std::uint16_t errors, const std::string& what) {
  if (tripped_) {
    history_.Raise(errors);
  } else {
    history_.NewEvent(errors);
    tripped_ = true;
  }
  move_.Abort();
  servo_.Disable();
  events_.push_back({ticks_, what + ": error record " + std::to_string(history_.current()) + ", power stage off"});
}

void Drive::Tick() {
  const bool cycle_start = move_.Tick();
  const double reference = move_.absolute();
  const float speed = move_.velocity();
  const std::uint16_t errors =
      servo_.Tick(parameters_, reference - last_reference_, static_cast<double>(speed - last_reference_speed_));
  last_reference_ = reference;
  last_reference_speed_ = speed;
  if (errors != 0) {
    std::string what;
    if (errors & error_bit::kFollowing) {
      what = "following error beyond " + std::to_string(parameters_.following_error_limit) + " counts";
    }
    if (errors & error_bit::kOverCurrent) what += std::string(what.empty() ? "" : " and ") + "over-current";
    Trip(errors, what);
  }
  capture_.Tick(servo_.feedback(), cycle_start, move_.cycle_pending());
  ++ticks_;
}

void Drive::AdvanceTo(std::uint64_t tick) {
  while (ticks_ < tick) {
    if (Quiescent()) {
      capture_.Rest(tick - ticks_, servo_.feedback());
      ticks_ = tick;
      return;
    }
    Tick();
  }
}

bool Drive::Quiescent() const {
  return !move_.active() && servo_.Settled() && !capture_.running() && !capture_.waiting();
}

}  // namespace kelvara::emulator
