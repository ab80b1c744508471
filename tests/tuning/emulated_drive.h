#pragma once
// The emulator's plants driven in-process, as the tool would see them over the link: the
// current step in the tool's amperes, the test-move capture in counts, r/min and mA with the
// reference as the tool simulates it. No pty, no link: the engine is what is under test.
#include <memory>
#include <string>
#include <vector>

#include "emulator/drive.h"
#include "emulator/motor.h"
#include "tuning/current_session.h"
#include "tuning/position_session.h"

namespace kelvara::tuning::testing {

emulator::MotorConstants Plant(const std::string& preset);

// Records the current step test at the given gains and amplitude (A), as the current tuning
// window reads it: raw samples / 24.576.
CurrentMeasurement RecordCurrentStep(const emulator::MotorConstants& motor, const CurrentGains& gains, double amps);

// Runs a whole current-loop session against the plant; `plantAfterFirstProposal`, when given,
// replaces the plant once the first proposal has been made (the plant changes between the
// prediction and its verification).
struct CurrentRun {
  CurrentAction finish;
  std::vector<CurrentGains> measured;  // every gain set a step was recorded with, in order
  CurrentMeasurement last;             // the last recorded step
};
CurrentRun RunCurrentSession(CurrentTuningSession& session, emulator::MotorConstants motor, double amps,
                             const emulator::MotorConstants* plantAfterFirstProposal = nullptr);

// The test move the position runs use: 300 r/min, 30 r/s/s, 4000 counts, 100 ms dwell,
// TraceTime 5 (2.5 ms a sample, 200 samples): the move and its dwell fit the capture, and
// the heavy load's acceleration (about 2.8 A) stays well inside the drive's 8 A.
struct TestMove {
  double rpm = 300;
  double accel = 30;  // r/s/s
  double length = 4000;
  double intervalMs = 100;
  int traceTime = 5;
};

// Runs one test move at the given gains on a drive at rest and returns the capture as the
// position window holds it (p_err, v_bak in r/min, i_bak in mA, the reference as the tool
// simulates it). The drive keeps its state between moves, as a real one does.
class EmulatedAxis {
 public:
  explicit EmulatedAxis(const emulator::MotorConstants& motor, TestMove move = {});
  MoveCapture Run(const PositionGains& gains);
  // Swaps the plant (same position, at rest): a drive whose load changed.
  void ChangePlant(const emulator::MotorConstants& motor);
  const TestMove& move() const { return move_; }

 private:
  std::unique_ptr<emulator::Drive> drive_;
  TestMove move_;
};

struct PositionRun {
  PositionAction finish;
  std::vector<PositionGains> measured;
  MoveCapture last;
};
PositionRun RunPositionSession(PositionTuningSession& session, EmulatedAxis& axis,
                               const emulator::MotorConstants* plantAfterFirstProposal = nullptr);

}  // namespace kelvara::tuning::testing
