#pragma once
// The drive's side of a tuning run from the command line: the current step test and the test
// move with its capture, over the link, with the exchange rules the windows use. What is
// recorded comes back in the tuning engine's terms; the gains are written by the caller
// (params' WriteDriveRegisters, which reads them back).
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

#include <QCoro/QCoroTask>

#include "tuning/current_session.h"
#include "tuning/move_response.h"

namespace kelvara {

class DriveLink;

// A recording, or the request that went unanswered ("starting the step test (register 2)").
template <class T>
struct Recorded {
  std::optional<T> value;
  QString failed;
};

// The current step test at the amplitude (A; register 4 takes it x 24.576, rounded), with the
// gains the drive holds: the start and the read of the 200 samples back to back, the link held
// for both, as the current tuning window does. The drive stays in step-test mode (its
// position loop off) until LeaveStepTest().
QCoro::Task<Recorded<tuning::CurrentMeasurement>> RecordCurrentStep(DriveLink& link, double amps);
// Register 2 = 0: the drive leaves step-test mode and holds its position again.
QCoro::Task<bool> LeaveStepTest(DriveLink& link);

// The test move as an engineer enters it in the position window.
struct TuneMoveEntries {
  double rpm = 1000;
  double accel = 100;       // r/s/s
  double length = 40000;    // counts
  double intervalMs = 50;   // the dwell at each end
  int traceTime = 12;       // sample period code: x 0.5 ms
};
// The trace time codes the position window offers.
bool IsTraceTimeCode(int code);

// The move in the drive's registers for `encoderLines`, or why the window would refuse an
// entry ("--speed: 0 is not a top speed the drive takes").
struct MoveRegisters {
  float speed = 0, accel = 0, lengthHigh = 0, lengthLow = 0, dwell = 0;
  int traceTime = 12;
  double encoderLines = 4000;
  tuning::MoveProfile Profile(double length) const;
};
std::optional<MoveRegisters> MoveRegistersFor(const TuneMoveEntries& entries, double encoderLines, QString* why);

// The writes that start one forward-and-back cycle of the test move with a capture of p_err,
// v_bak and i_bak: the profile, one cycle, the trace period, the channel mask, arming, start.
struct MoveWrite {
  int reg;
  float value;
  const char* what;  // "writing the top speed"
};
std::vector<MoveWrite> TestMoveWrites(const MoveRegisters& move);
// The capture's 600 words read back, in the tuning engine's terms (the gains, fault flag and
// following-error limit are the caller's to fill).
tuning::MoveCapture DecodeTestMove(const std::vector<float>& trace, const MoveRegisters& move, double length);
// From the start command until the cycle is over and the axis has come to rest (ms).
std::uint32_t TestMoveCycleMs(const MoveRegisters& move, double length);

// One forward-and-back cycle of the test move with a capture of p_err, v_bak and i_bak, and
// the wait until the cycle is over and the axis has come to rest, so that the next move
// starts from there. The capture's gains, fault flag and following-error limit are the
// caller's to fill.
QCoro::Task<Recorded<tuning::MoveCapture>> RecordTestMove(DriveLink& link, const MoveRegisters& move,
                                                        double length);
// Register 9 = 0: the drive stops a move.
QCoro::Task<bool> StopTestMove(DriveLink& link);

}  // namespace kelvara
