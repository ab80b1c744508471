#pragma once
// The drive: its parameters, test settings, error history, trace capture, step test, the test
// move's reference generator and the servo axis, stepped in 0.5 ms ticks.
//
// The main loop keeps the drive in step with real time by calling AdvanceTo() with the number
// of ticks since start, before every request it serves and periodically while the drive is
// busy. A drive at rest (no move or capture, the motor held still) changes nothing but its
// clock, so AdvanceTo() skips such stretches at once and the loop may sleep meanwhile.
//
// Errors trip the drive: the power stage goes off, a move stops, and the error goes into the
// history. A start command (test move or step test) switches it on again.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "emulator/drive_parameters.h"
#include "emulator/error_history.h"
#include "emulator/move_reference.h"
#include "emulator/servo.h"
#include "emulator/step_test.h"
#include "emulator/trace_capture.h"

namespace kelvara::emulator {

// The settings the tool writes before a test; the drive does not store them.
struct TestSettings {
  std::uint16_t step_amplitude = 25;  // about 1 A
  std::uint16_t trace_mask = 145;     // p_err, v_bak, i_bak
  std::uint16_t trace_period = 10;    // code x 0.5 ms
  std::uint16_t move_accel = 10;
  std::uint16_t move_speed = 3333;
  std::uint16_t move_length_high = 0;
  std::uint16_t move_length_low = 40000;
  std::uint16_t move_repetitions = 32767;
  std::uint16_t move_dwell = 100;  // ticks
};

struct DriveOptions {
  // Fault for tests: the trace status never reports a complete capture.
  bool capture_never_completes = false;
  MotorConstants motor;
  // After this many test starts (moves and current steps) the plant becomes changed_motor;
  // negative: never.
  int change_motor_after = -1;
  MotorConstants changed_motor;
};

class Drive {
 public:
  explicit Drive(DriveOptions options = {});

  DriveParameters& parameters() { return parameters_; }
  const DriveParameters& parameters() const { return parameters_; }
  TestSettings& settings() { return settings_; }
  const TestSettings& settings() const { return settings_; }
  ErrorHistory& history() { return history_; }
  const ErrorHistory& history() const { return history_; }

  void StartMove();
  void StopMove();
  bool moving() const { return move_.active(); }
  const MoveReference& move() const { return move_; }

  void StartStepTest();
  void LeaveStepTest();
  bool in_step_test() const { return step_mode_; }
  std::span<const std::int16_t> StepResponse() const { return step_.response(); }

  // Arms a capture of `samples` per channel with the current mask and period.
  void ArmCapture(std::uint16_t samples);
  bool TraceReady() const;
  std::span<const std::int16_t> TraceBuffer() const { return capture_.buffer(); }

  bool tripped() const { return tripped_; }
  const Servo& servo() const { return servo_; }

  // The diagnostic watch values, slot 0..4 (registers 102, 153, 170, 187, 204).
  std::int32_t Watch(std::size_t slot) const;

  // What the drive did on its own since the last call (errors it tripped on), for the log.
  struct Event {
    std::uint64_t tick;
    std::string text;
  };
  std::vector<Event> TakeEvents();

  void Tick();
  void AdvanceTo(std::uint64_t tick);
  bool Quiescent() const;
  std::uint64_t ticks() const { return ticks_; }

 private:
  void Trip(std::uint16_t errors, const std::string& what);
  void Reset();
  // Counts a test start and swaps the plant when its time has come.
  void CountStart();

  DriveOptions options_;
  DriveParameters parameters_;
  TestSettings settings_;
  ErrorHistory history_;
  MoveReference move_;
  Servo servo_;
  TraceCapture capture_;
  StepTest step_;
  double last_reference_ = 0;       // the generator's absolute position after the last tick
  float last_reference_speed_ = 0;  // its velocity then
  bool step_mode_ = false;
  bool tripped_ = false;
  std::vector<Event> events_;
  std::uint64_t ticks_ = 0;
  int starts_ = 0;
};

}  // namespace kelvara::emulator
