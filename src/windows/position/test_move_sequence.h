#pragma once
// The start of the drive's test move, apart from the window that asks for it: the parameters
// changed without Enter, the move profile (each value checked before it is sent), the trace
// period, mask and arming, the start command, the wait for the capture and the read of the
// trace. The window hands over what its boxes read and does what only it can through a
// TestMoveHost.
#include <QString>
#include <QtGlobal>

#include <cstddef>
#include <vector>

#include <QCoro/QCoroTask>

#include "app/tool_scope.h"
#include "link/capture_poll.h"

namespace kelvara {

// The boxes of "T_Speed_Par" and the trace time, as they read when the test starts; they stay
// disabled until it stops.
struct TestMoveEntries {
  double speed = 0;     // V_top, r/min
  double accel = 0;     // r/s/s
  double length = 0;    // counts
  double interval = 0;  // ms
  double repeat = 0;
  int traceTime = 0;    // the trace time list's item value
};

enum class MoveEntry { Speed, Accel, Length, Interval, Repeat };

// What the window does for the sequence. Nothing is called once the window has gone.
class TestMoveHost {
 public:
  virtual ~TestMoveHost() = default;
  // The parameter box of PositionParams()[row] as it reads now: these boxes stay open for
  // Enter while the sequence runs.
  virtual double ParamEntry(std::size_t row) const = 0;
  // That parameter was sent clamped: its box shows `value`.
  virtual void ShowParam(std::size_t row, float value) = 0;
  // An unsuitable entry: its box shows `fallback`; the message follows.
  virtual void ShowFallback(MoveEntry entry, const QString& fallback) = 0;
  // True when the test was stopped meanwhile; the drive has then been told to stop.
  virtual QCoro::Task<bool> StopCheck() = 0;
  // The drive accepted the start command at `clockMs`.
  virtual void MoveStarted(quint32 clockMs) = 0;
  // The 600 captured words.
  virtual void TraceDelivered(const std::vector<float>& values) = 0;
  // The first trace is drawn: the capture timer takes over.
  virtual void Running() = 0;
  // The sequence has ended, whichever way.
  virtual void Ended() = 0;
};

// Twelve failed polls, or a 17th not-complete reply, end the wait for a capture.
inline constexpr CapturePollLimits kTestMoveCapturePoll{10, 15, false};

struct TestMoveStart {
  // The window's: its link, its link-lost reaction, whether it has gone, and through its
  // context the shared state (parameter shadows, move globals, trace time and mask, CommIdle)
  // and the message place.
  ToolScope& scope;
  TestMoveHost& host;
};

// Runs the start sequence to its end: the test running (CommIdle true, Running), held by an
// unsuitable entry (buttons, boxes and CommIdle left as they are), stopped, or the link lost.
QCoro::Task<> RunTestMoveStart(TestMoveStart start, TestMoveEntries entries);

}  // namespace kelvara
