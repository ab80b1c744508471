#include "windows/position/test_move_sequence.h"

#include <optional>

#include "app/app_context.h"
#include "app/shared_state.h"
#include "drive/move_profile.h"
#include "drive/registers.h"
#include "link/drive_link.h"
#include "link/frame.h"
#include "link/link_clock.h"
#include "link/notifier.h"
#include "windows/position/position_params.h"

namespace kelvara {
namespace {

// What an unsuitable entry's box is reset to, and the notice that follows; by MoveEntry.
struct EntryRule {
  const char* fallback;
  const char* message;
};
constexpr EntryRule kEntryRules[] = {
    {"1", "Please insert suitable v_top!"},
    {"10", "Please insert suitable accel!"},
    {"40000", "Please insert suitable length!"},
    {"50", "Please insert suitable interval!"},
    {"5", "Please insert suitable repeat_time!"},
};

// The sequence ends here, held: nothing is undone and no stop is sent.
QCoro::Task<> Refuse(const TestMoveStart& start, MoveEntry entry) {
  const EntryRule& rule = kEntryRules[static_cast<int>(entry)];
  start.host.ShowFallback(entry, QString::fromLatin1(rule.fallback));
  const Message notice(QString::fromLatin1(rule.message), text::kPromptTitle);
  co_await start.scope.ctx().notifier.Show(notice);
}

// A checked value of the move profile: sent, or refused. False ends the sequence.
QCoro::Task<bool> SendChecked(Sequence& seq, const TestMoveStart& start, MoveEntry entry,
                              std::optional<float> value, int reg, float& global) {
  if (!value) {
    co_await Refuse(start, entry);
    co_return false;
  }
  global = *value;
  const bool goOn = co_await seq.Step(kFnWrite, static_cast<float>(reg), global);
  co_return goOn;
}

}  // namespace

QCoro::Task<> RunTestMoveStart(TestMoveStart start, TestMoveEntries entries) {
  TestMoveHost& host = start.host;
  std::function<void()> atEnd = [&host] { host.Ended(); };
  Sequence::StopCheck stop = [&host] { return host.StopCheck(); };
  Sequence seq(start.scope, std::move(atEnd), std::move(stop));
  SharedState& s = start.scope.ctx().state;
  MoveGlobals& m = s.move;

  // Parameters changed without Enter, clamped as Enter clamps them. Each box is read when its
  // turn comes: an Enter meanwhile has already written it.
  for (std::size_t row = 0; row < kPositionParamCount; ++row) {
    const PositionParam& p = PositionParams()[row];
    const float typed = static_cast<float>(host.ParamEntry(row));
    if (typed != s.ParamShadow[row]) {
      const float value = ClampParam(p, typed);
      s.ParamShadow[row] = value;
      if (p.reg == reg::kEncoderLines) s.trace.EncoderLines = value;
      if (value != typed) host.ShowParam(row, value);
      if (!co_await seq.Step(kFnWrite, static_cast<float>(p.reg), value)) co_return;
    } else if (co_await seq.Stopped()) {
      co_return;
    }
  }

  // The move profile, each value checked before it is sent. The encoder lines are read at
  // each step that uses them: an Enter in their box while the speed is written counts.
  const std::optional<float> speed =
      MoveSpeedFrom(static_cast<float>(entries.speed), s.trace.EncoderLines);
  if (!co_await SendChecked(seq, start, MoveEntry::Speed, speed, reg::kMoveSpeed, m.MoveSpeed))
    co_return;
  const std::optional<float> accel =
      MoveAccelFrom(static_cast<float>(entries.accel), s.trace.EncoderLines);
  if (!co_await SendChecked(seq, start, MoveEntry::Accel, accel, reg::kMoveAccel, m.MoveAccel))
    co_return;

  const std::optional<LengthWords> length = SplitMoveLength(entries.length);
  if (!length) {
    co_await Refuse(start, MoveEntry::Length);
    co_return;
  }
  m.MoveLenHigh = length->high;
  if (!co_await seq.Step(kFnWrite, reg::kMoveLenHigh, m.MoveLenHigh)) co_return;
  m.MoveLenLow = length->low;
  if (!co_await seq.Step(kFnWrite, reg::kMoveLenLow, m.MoveLenLow)) co_return;

  const std::optional<float> dwell = MoveDwellFrom(static_cast<float>(entries.interval));
  if (!co_await SendChecked(seq, start, MoveEntry::Interval, dwell, reg::kMoveDwell, m.MoveDwell))
    co_return;
  const std::optional<float> repeat = MoveRepeatFrom(static_cast<float>(entries.repeat));
  if (!co_await SendChecked(seq, start, MoveEntry::Repeat, repeat, reg::kMoveRepeat, m.MoveRepeat))
    co_return;

  // Trace period, channel mask, arm, start.
  s.trace.TraceTime = static_cast<float>(entries.traceTime);
  if (!co_await seq.Step(kFnWrite, reg::kTraceTime, s.trace.TraceTime)) co_return;
  s.trace.TraceMask = reg::kTraceMaskValue;
  if (!co_await seq.Step(kFnWrite, reg::kTraceMask, s.trace.TraceMask)) co_return;
  if (!co_await seq.Step(kFnWrite, reg::kTrace, reg::kTraceSamples)) co_return;
  if (!co_await seq.Exchange(kFnWrite, reg::kTestMoveCommand, reg::kTestMoveStart)) co_return;
  host.MoveStarted(start.scope.link().clock().Now());
  if (co_await seq.Stopped()) co_return;

  // The capture, with a stop check after every good poll.
  if (!co_await seq.AwaitCapture(kTestMoveCapturePoll, s.trace.TraceTime)) co_return;
  if (co_await seq.Stopped()) co_return;
  std::optional<ExchangeResult> trace;
  if (!co_await seq.Exchange(kFnRead, reg::kTrace, reg::kTraceReadCount, &trace)) co_return;
  host.TraceDelivered(trace->values);
  if (co_await seq.Stopped()) co_return;
  start.scope.SetCommIdle(true);
  host.Running();
}

}  // namespace kelvara
