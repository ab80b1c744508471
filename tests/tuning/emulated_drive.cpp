/*
 * Builds test fixtures for the tuning engine on the in-process emulator. A named preset becomes a
 * plant, the current step test and the position test move run on an emulated drive, and their raw
 * results are turned into the window units: amperes, counts, r/min and mA. Both session runners
 * measure the opening gains, hand that to the session's Begin, and keep measuring each proposed
 * gain set until the action is no longer kMeasure. A plant given as plantAfterFirstProposal is
 * swapped in once, just before the first proposal is measured. EmulatedAxis keeps one drive across
 * moves, so each move starts where the last one left the axis.
 */
#include "emulated_drive.h"

#include <cmath>
#include <stdexcept>

#include "emulator/step_test.h"

namespace kelvara::tuning::testing {

// An unknown preset name throws invalid_argument, so a misspelt preset fails the test at once
// instead of giving a default plant.
emulator::MotorConstants Plant(const std::string& preset) {
  const auto motor = emulator::MotorPreset(preset);
  if (!motor) throw std::invalid_argument("no motor preset " + preset);
  return *motor;
}

CurrentMeasurement RecordCurrentStep(const emulator::MotorConstants& motor, const CurrentGains& gains, double amps) {
  emulator::DriveParameters parameters;
  // Only the two current gains are set; every other drive parameter keeps its DriveParameters
  // default.
  parameters.current_kp = static_cast<std::uint16_t>(gains.kp);
  parameters.current_ki = static_cast<std::uint16_t>(gains.ki);
  emulator::StepTest test;
  // The amplitude goes to raw units at 24.576 per ampere and is rounded, e.g. 2 A gives 49.152,
  // which rounds to 49 raw. The amplitude reported back is recomputed from that raw value (49 /
  // 24.576 ≈ 1.994 A), so it matches what was commanded.
  const auto raw = static_cast<std::uint16_t>(std::lround(amps * 24.576));
  const std::uint16_t errors = test.Run(raw, parameters, motor);
  CurrentMeasurement m;
  for (std::int16_t s : test.response()) m.samples.push_back(s / 24.576);
  m.amplitude = raw / 24.576;
  // Any nonzero error word from the step test counts as a fault.
  m.fault = errors != 0;
  return m;
}

// The motor is taken by value, so the swap below changes only this run's copy; measured lists the
// opening first, then each proposal in the order it was measured.
CurrentRun RunCurrentSession(CurrentTuningSession& session, emulator::MotorConstants motor, double amps,
                             const emulator::MotorConstants* plantAfterFirstProposal) {
  CurrentRun run;
  run.measured.push_back(session.opening());
  run.last = RecordCurrentStep(motor, session.opening(), amps);
  CurrentAction a = session.Begin(run.last);
  while (a.step == NextStep::kMeasure) {
    // The pointer is cleared after the swap, so the plant changes once only, before the first
    // proposal is measured.
    if (plantAfterFirstProposal) {
      motor = *plantAfterFirstProposal;
      plantAfterFirstProposal = nullptr;
    }
    run.measured.push_back(a.gains);
    run.last = RecordCurrentStep(motor, a.gains, amps);
    a = session.Measured(run.last);
  }
  // finish is the action that ended the loop, and last is the step measured just before it.
  run.finish = a;
  return run;
}

}  // namespace kelvara::tuning::testing

#include "common/move_globals.h"
#include "trace/trace_state.h"
#include "drive/move_profile.h"
#include "windows/position/move_simulation.h"

namespace kelvara::tuning::testing {

EmulatedAxis::EmulatedAxis(const emulator::MotorConstants& motor, TestMove move)
    : drive_(std::make_unique<emulator::Drive>(emulator::DriveOptions{.motor = motor})), move_(move) {}

void EmulatedAxis::ChangePlant(const emulator::MotorConstants& motor) {
  // A new drive on the new plant with the same parameters: it starts at rest, as the old one was.
  const emulator::DriveParameters parameters = drive_->parameters();
  drive_ = std::make_unique<emulator::Drive>(emulator::DriveOptions{.motor = motor});
  // The old drive's parameters, including gains written by earlier runs, carry over to the new
  // drive. The move settings are not copied because Run writes them again.
  drive_->parameters() = parameters;
}

// Writes the gains, converts the test move to drive units with the position window's converters,
// arms a 200-sample capture and starts the move. It then ticks the drive until the trace is ready
// and again until the axis stops and settles. Each wait is capped at 200000 ticks so a move that
// never finishes cannot hang the test.
MoveCapture EmulatedAxis::Run(const PositionGains& gains) {
  emulator::Drive& d = *drive_;
  d.parameters().position_kp = static_cast<std::uint16_t>(gains.kp);
  d.parameters().position_ki = static_cast<std::uint16_t>(gains.ki);
  d.parameters().position_kd = static_cast<std::uint16_t>(gains.kd);
  d.parameters().kaff = static_cast<std::uint16_t>(gains.kaff);
  const float lines = d.parameters().encoder_lines;
  // The boxes as the position window turns them into drive units.
  MoveGlobals m;
  m.MoveSpeed = *MoveSpeedFrom(static_cast<float>(move_.rpm), lines);
  m.MoveAccel = *MoveAccelFrom(static_cast<float>(move_.accel), lines);
  const LengthWords words = *SplitMoveLength(move_.length);
  m.MoveLenHigh = words.high;
  m.MoveLenLow = words.low;
  m.MoveDwell = *MoveDwellFrom(static_cast<float>(move_.intervalMs));
  m.MoveRepeat = 1;
  auto& s = d.settings();
  s.move_speed = static_cast<std::uint16_t>(std::lround(m.MoveSpeed));
  s.move_accel = static_cast<std::uint16_t>(std::lround(m.MoveAccel));
  s.move_length_high = static_cast<std::uint16_t>(m.MoveLenHigh);
  s.move_length_low = static_cast<std::uint16_t>(m.MoveLenLow);
  s.move_dwell = static_cast<std::uint16_t>(m.MoveDwell);
  s.move_repetitions = 1;
  s.trace_period = static_cast<std::uint16_t>(move_.traceTime);
  s.trace_mask = 145;
  // Snapshot of the history count: any record added during this move marks the capture as faulted
  // below, even if the drive did not trip.
  const auto recordsBefore = d.history().records();
  constexpr std::uint16_t kSamples = 200;
  d.ArmCapture(kSamples);
  d.StartMove();
  for (int t = 0; t < 200000 && !d.TraceReady(); ++t) d.Tick();
  // Let the move finish and the axis come to rest before the next one.
  for (int t = 0; t < 200000 && (d.moving() || !d.servo().Settled()); ++t) d.Tick();

  // The trace buffer holds three blocks of kSamples each: position error at k, velocity at
  // kSamples + k, and current at 2 * kSamples + k.
  const auto buffer = d.TraceBuffer();
  TraceState trace;
  trace.SetStartupValues();
  trace.TraceTime = static_cast<float>(move_.traceTime);
  trace.TraceLen = kSamples;
  for (auto ch : {kPErr, kVBak, kIBak}) trace.ChannelData[ch].assign(kSamples, 0.0f);
  MoveCapture c;
  c.gains = gains;
  // TraceTime counts half-milliseconds per sample, so the default 5 gives 2.5 ms.
  c.samplePeriodMs = move_.traceTime * 0.5;
  c.encoderLines = lines;
  c.profile = {std::round(m.MoveAccel), std::round(m.MoveSpeed), move_.length, m.MoveDwell};
  c.followingErrorLimit = d.parameters().following_error_limit;
  for (std::size_t k = 0; k < kSamples; ++k) {
    const double err = buffer[k], vel = buffer[kSamples + k], cur = buffer[2 * kSamples + k];
    trace.ChannelData[kPErr][k] = static_cast<float>(err);
    c.error.push_back(err);
    // Converts counts per sample to r/min. For example, with 4000 lines and 2.5 ms samples, 10
    // counts per sample gives 10 * 60000 / (4000 * 2.5) = 60 r/min.
    c.velocity.push_back(vel * 60000.0 / (lines * move_.traceTime * 0.5));
    // Divides raw current by 0.024576, the same as raw / 24.576 A times 1000, to give mA.
    c.current.push_back(cur / 0.024576);
  }
  // The reference is not read from the drive: the tool's own simulation computes it from the move
  // settings into kPRef, and each sample is copied from there.
  SimulateReference(trace, m, kSamples);
  for (std::size_t k = 0; k < kSamples; ++k) c.reference.push_back(trace.ChannelData[kPRef][k]);
  c.fault = d.tripped() || d.history().records() != recordsBefore;
  return c;
}

// Same sequence as RunCurrentSession, except the plant swap rebuilds the axis's drive in place of
// replacing a local copy.
PositionRun RunPositionSession(PositionTuningSession& session, EmulatedAxis& axis,
                               const emulator::MotorConstants* plantAfterFirstProposal) {
  PositionRun run;
  run.measured.push_back(session.opening());
  run.last = axis.Run(session.opening());
  PositionAction a = session.Begin(run.last);
  while (a.step == NextStep::kMeasure) {
    if (plantAfterFirstProposal) {
      axis.ChangePlant(*plantAfterFirstProposal);
      plantAfterFirstProposal = nullptr;
    }
    run.measured.push_back(a.gains);
    run.last = axis.Run(a.gains);
    a = session.Measured(run.last);
  }
  run.finish = a;
  return run;
}

}  // namespace kelvara::tuning::testing
