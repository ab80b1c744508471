/*
 * Runs the drive's side of a tuning run from the command line: the current step test, and the test
 * move with its capture. Each recording returns a Recorded value that holds either the decoded
 * measurement or a text naming the register whose exchange went unanswered. RecordCurrentStep
 * writes the amplitude, then keeps one link lease for the start command and the sample read;
 * LeaveStepTest must follow it. For the position loop, MoveRegistersFor turns the entries into
 * register values. RecordTestMove sends TestMoveWrites in order, polls and reads the capture,
 * decodes it with DecodeTestMove, and waits out TestMoveCycleMs so the next cycle starts from
 * rest.
 */
#include "cli/tune_drive.h"

#include <algorithm>
#include <cmath>

#include "drive/move_profile.h"
#include "link/capture_poll.h"
#include "link/drive_link.h"
#include "link/link_clock.h"
#include "link/frame.h"
#include "link/guarded_exchange.h"
#include "drive/registers.h"
#include "trace/current_units.h"
#include "trace/split_trace.h"
#include "trace/trace_state.h"

namespace kelvara {

namespace {

// The codes IsTraceTimeCode accepts; a code is also the number of ticks per trace sample, and the
// sample period is the code times tuning::kTickMs.
constexpr int kTraceTimeCodes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 15, 20, 25, 30};
// As the position window waits for its capture: twelve failed polls, or a 17th not-complete
// reply, end the wait.
constexpr CapturePollLimits kCapturePoll{10, 15, false};
// After a move cycle the axis is given this long to come to rest before the next one.
constexpr int kRestMs = 300;

// Index of the last tick whose reference position differs from the tick before, or 0 if the
// position never changes. For example, positions {0,0,5,9,9,9} give 3.
std::size_t LastMovingTick(const tuning::TickReference& ref) {
  std::size_t last = 0;
  for (std::size_t t = 1; t < ref.position.size(); ++t)
    if (ref.position[t] != ref.position[t - 1]) last = t;
  return last;
}

// The reference through its whole forward-and-back cycle (at least the capture's length).
tuning::TickReference WholeCycle(const tuning::MoveProfile& profile, int ticksPerSample, std::size_t samples) {
  // Starts at twice the capture's span in ticks; for example, 100 samples at code 12 give 2400
  // ticks.
  std::size_t ticks = samples * static_cast<std::size_t>(ticksPerSample) * 2;
  for (;;) {
    tuning::TickReference ref = tuning::GenerateReference(profile, ticksPerSample, ticks);
    // Back at the start and still for longer than the dwell: the cycle is over. An hour of
    // ticks is more than any capture's move.
    const std::size_t last = LastMovingTick(ref);
    // The reference is long enough once the last movement ends more than dwell + 2 ticks before
    // its end; otherwise the tick count doubles and the profile is generated again. With a dwell
    // of 100 and a last moving tick of 2300 in 2400 ticks, 2402 is not below 2400, so 4800 ticks
    // are tried next.
    if (last + static_cast<std::size_t>(profile.dwellTicks) + 2 < ticks || ticks > 7200000) return ref;
    ticks *= 2;
  }
}

// The shape of every failure text here: "what (register N)".
QString RegisterText(const char* what, int reg) { return QStringLiteral("%1 (register %2)").arg(QLatin1String(what)).arg(reg); }

}  // namespace

QCoro::Task<Recorded<tuning::CurrentMeasurement>> RecordCurrentStep(DriveLink& link, double amps) {
  Recorded<tuning::CurrentMeasurement> out;
  // Rounded before the write, so the amplitude recorded below is the value actually sent, not the
  // one requested.
  const float raw = std::round(AmpsToRaw(static_cast<float>(amps)));
  if (!co_await GuardedExchange(link, kFnWrite, reg::kCurrentStepAmplitude, raw)) {
    out.failed = RegisterText("writing the step amplitude", reg::kCurrentStepAmplitude);
    co_return out;
  }
  // Declared outside the lease's scope, so the lease is released before the reply is checked and
  // decoded.
  std::optional<ExchangeResult> response;
  {
    // The start and the read back to back: nothing comes between them.
    LinkLease lease = co_await link.Acquire();
    if (!co_await GuardedExchangeHeld(link, lease, kFnWrite, reg::kCurrentStepCommand, 1)) {
      out.failed = RegisterText("starting the step test", reg::kCurrentStepCommand);
      co_return out;
    }
    response = co_await GuardedExchangeHeld(link, lease, kFnRead, reg::kCurrentStepResponse,
                                            reg::kCurrentStepSamples);
  }
  // A reply with fewer than kCurrentStepSamples values counts as a failed read; any extra values
  // are ignored.
  if (!response || response->values.size() < static_cast<std::size_t>(reg::kCurrentStepSamples)) {
    out.failed = RegisterText("reading the step response", reg::kCurrentStepResponse);
    co_return out;
  }
  tuning::CurrentMeasurement m;
  // Converts the rounded raw value back to amps, so the amplitude and the samples describe the
  // same step.
  m.amplitude = raw / 24.576;
  for (int k = 0; k < reg::kCurrentStepSamples; ++k) {
    // Each sample goes from raw to mA and then to A, the unit of the amplitude.
    m.samples.push_back(RawToMilliamps(response->values[static_cast<std::size_t>(k)]) / 1000.0);
  }
  out.value = std::move(m);
  co_return out;
}

// True only when the write of 0 was answered; a failure is not retried here.
QCoro::Task<bool> LeaveStepTest(DriveLink& link) {
  co_return (co_await GuardedExchange(link, kFnWrite, reg::kCurrentStepCommand, 0)).has_value();
}

bool IsTraceTimeCode(int code) {
  return std::find(std::begin(kTraceTimeCodes), std::end(kTraceTimeCodes), code) != std::end(kTraceTimeCodes);
}

// Speed and acceleration are rounded to whole register values; the length comes from the caller,
// not from lengthHigh and lengthLow.
tuning::MoveProfile MoveRegisters::Profile(double length) const {
  return {std::round(accel), std::round(speed), length, dwell};
}

// Each entry is converted by the drive's helpers for `encoderLines`. The first entry that does not
// convert writes its message to `*why` and ends the call, so later entries are not checked and
// `why` must be non-null.
std::optional<MoveRegisters> MoveRegistersFor(const TuneMoveEntries& e, double encoderLines, QString* why) {
  MoveRegisters m;
  m.encoderLines = encoderLines;
  m.traceTime = e.traceTime;
  const auto lines = static_cast<float>(encoderLines);
  const auto speed = MoveSpeedFrom(static_cast<float>(e.rpm), lines);
  const auto accel = MoveAccelFrom(static_cast<float>(e.accel), lines);
  const auto length = SplitMoveLength(e.length);
  const auto dwell = MoveDwellFrom(static_cast<float>(e.intervalMs));
  auto refuse = [&](const char* option, double value, const char* what) {
    *why = QStringLiteral("%1: %2 is not %3 the drive takes at %4 encoder lines")
               .arg(QLatin1String(option))
               .arg(value)
               .arg(QLatin1String(what))
               .arg(encoderLines);
    return std::nullopt;
  };
  // Refusals are checked in this order: speed, acceleration, length, interval. Only the first
  // refusal is reported.
  if (!speed) return refuse("--speed", e.rpm, "a top speed");
  if (!accel) return refuse("--accel", e.accel, "an acceleration");
  if (!length) return refuse("--length", e.length, "a length");
  if (!dwell) return refuse("--interval", e.intervalMs, "an interval");
  m.speed = *speed;
  m.accel = *accel;
  m.lengthHigh = length->high;
  m.lengthLow = length->low;
  m.dwell = *dwell;
  return m;
}

// The profile, the cycle count, the trace period and the channel mask are written first; arming
// and the start command come last, after every value they use. Both halves of the length share one
// failure text.
std::vector<MoveWrite> TestMoveWrites(const MoveRegisters& move) {
  return {
      {reg::kMoveSpeed, move.speed, "writing the top speed"},
      {reg::kMoveAccel, move.accel, "writing the acceleration"},
      {reg::kMoveLenHigh, move.lengthHigh, "writing the length"},
      {reg::kMoveLenLow, move.lengthLow, "writing the length"},
      {reg::kMoveDwell, move.dwell, "writing the interval"},
      {reg::kMoveRepeat, 1, "writing the number of cycles"},
      {reg::kTraceTime, static_cast<float>(move.traceTime), "writing the trace time"},
      {reg::kTraceMask, reg::kTraceMaskValue, "writing the channel mask"},
      {reg::kTrace, reg::kTraceSamples, "arming the capture"},
      {reg::kTestMoveCommand, reg::kTestMoveStart, "starting the test move"},
  };
}

tuning::MoveCapture DecodeTestMove(const std::vector<float>& trace, const MoveRegisters& move, double length) {
  // Decoded as the position window decodes it: counts, r/min, mA.
  TraceState state;
  // Startup values come first; the trace time and encoder lines then replace them, so SplitCapture
  // scales with this move's settings.
  state.SetStartupValues();
  state.TraceTime = static_cast<float>(move.traceTime);
  state.EncoderLines = static_cast<float>(move.encoderLines);
  const std::int16_t n = reg::kTraceSamples;
  SplitCapture(state, trace, reg::kTraceMaskValue, n);
  tuning::MoveCapture c;
  c.samplePeriodMs = move.traceTime * tuning::kTickMs;
  c.encoderLines = move.encoderLines;
  c.profile = move.Profile(length);
  const int ticksPerSample = move.traceTime;
  const tuning::TickReference ref = WholeCycle(c.profile, ticksPerSample, static_cast<std::size_t>(n));
  for (std::size_t k = 0; k < static_cast<std::size_t>(n); ++k) {
    c.error.push_back(state.ChannelData[kPErr][k]);
    c.velocity.push_back(state.ChannelData[kVBak][k]);
    c.current.push_back(state.ChannelData[kIBak][k]);
    // Sample k spans ticks k·tps through (k+1)·tps−1 and takes the reference at the last of them.
    // At code 12, sample 0 uses tick 11 and sample 1 uses tick 23. WholeCycle starts at 2·n·tps
    // ticks, so the index stays in range.
    c.reference.push_back(ref.position[(k + 1) * static_cast<std::size_t>(ticksPerSample) - 1]);
  }
  return c;
}

std::uint32_t TestMoveCycleMs(const MoveRegisters& move, double length) {
  // The rest of the cycle, the way back and its dwell, and then the axis at rest.
  const tuning::TickReference ref =
      WholeCycle(move.Profile(length), move.traceTime, static_cast<std::size_t>(reg::kTraceSamples));
  const std::size_t last = LastMovingTick(ref);
  // The time from the start command until the axis rests is the last moving tick plus the dwell,
  // in ticks times kTickMs, plus kRestMs. For example, 2300 + 100 ticks of 0.5 ms give 1200 ms;
  // adding 300 gives 1500 ms.
  return static_cast<std::uint32_t>((static_cast<double>(last) + move.dwell) * tuning::kTickMs) + kRestMs;
}

QCoro::Task<Recorded<tuning::MoveCapture>> RecordTestMove(DriveLink& link, const MoveRegisters& move, double length) {
  Recorded<tuning::MoveCapture> out;
  // The writes go out in order. The first unanswered one ends the recording, so the writes after
  // it, including the start, are not sent.
  for (const MoveWrite& w : TestMoveWrites(move)) {
    if (!co_await GuardedExchange(link, kFnWrite, static_cast<float>(w.reg), w.value)) {
      out.failed = RegisterText(w.what, w.reg);
      co_return out;
    }
  }
  // Timed just after the start command, so the polling and the read count toward the cycle's wait.
  const std::uint32_t started = link.clock().Now();
  const float traceTime = static_cast<float>(move.traceTime);
  const CapturePollEnd end = co_await PollCaptureStatus(link, kCapturePoll, traceTime, CapturePollHooks{});
  // NeverCompleted gets its own text; any other end means a status exchange went unanswered.
  if (end != CapturePollEnd::Complete) {
    out.failed = end == CapturePollEnd::NeverCompleted ? QStringLiteral("waiting for the capture: it never completed")
                                                       : RegisterText("polling the capture status", reg::kTraceStatus);
    co_return out;
  }
  // A short read fails the same way an unanswered one does.
  const auto trace = co_await GuardedExchange(link, kFnRead, reg::kTrace, reg::kTraceReadCount);
  if (!trace || trace->values.size() < static_cast<std::size_t>(reg::kTraceReadCount)) {
    out.failed = RegisterText("reading the capture", reg::kTrace);
    co_return out;
  }
  out.value = DecodeTestMove(trace->values, move, length);
  const std::uint32_t cycleMs = TestMoveCycleMs(move, length);
  const std::uint32_t spent = link.clock().Now() - started;
  // Waits only for the rest of the cycle. The comparison keeps the unsigned subtraction from going
  // negative when decoding took longer than the cycle.
  if (spent < cycleMs) co_await link.WaitMs(static_cast<int>(cycleMs - spent));
  co_return out;
}

// True only when the stop write was answered.
QCoro::Task<bool> StopTestMove(DriveLink& link) {
  co_return (co_await GuardedExchange(link, kFnWrite, reg::kTestMoveCommand, reg::kTestMoveStop)).has_value();
}

}  // namespace kelvara
