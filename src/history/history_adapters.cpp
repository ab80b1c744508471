/*
 * Translates the tool's live objects into history records and back. SnapshotValuesOf and
 * LoadRecordOf copy the table's key, registers and unit next to each value or write result. This
 * lets a stored record be read without the table. GhostTraceOf and GhostStepOf go the other way,
 * matching a stored capture's channels by name to rebuild a chart's data.
 */
#include "history/history_adapters.h"

#include <algorithm>
#include <cmath>

#include "history/snapshot_diff.h"

namespace kelvara {

std::vector<SnapshotValue> SnapshotValuesOf(const ParameterSet& set) {
  std::vector<SnapshotValue> out;
  for (const ParameterEntry& e : set.entries()) {
    const ParameterInfo& info = Info(e.id);
    SnapshotValue v;
    v.key = QString::fromLatin1(info.key);
    v.reg = info.registers[0];
    v.reg2 = info.registers[1];
    v.unit = QString::fromLatin1(info.unit);
    v.raw = e.raw;
    v.value = set.Value(e.id);
    // A value is volatile when ReadBack says the drive does not return it, or when its first
    // register is a volatile one.
    v.isVolatile = !ReadBack(e.id) || IsVolatileRegister(v.reg);
    out.push_back(v);
  }
  return out;
}

LoadRecord LoadRecordOf(const QString& source, const WriteOutcome& outcome) {
  LoadRecord load;
  load.source = source;
  for (const RegisterResult& r : outcome.results) {
    LoadRegisterResult x;
    x.key = QString::fromLatin1(Info(r.write.id).key);
    x.reg = r.write.reg;
    x.value = r.write.value;
    x.outcome = r.state == RegisterResult::State::kWritten  ? LoadOutcome::kWritten
                : r.state == RegisterResult::State::kFailed ? LoadOutcome::kUncertain
                                                            : LoadOutcome::kNotWritten;
    load.results.push_back(x);
  }
  return load;
}

TraceState GhostTraceOf(const StoredCapture& capture, const TraceState& base) {
  TraceState t = base;
  // Every channel is cleared first. A channel the capture lacks then shows nothing instead of the
  // base trace's data.
  for (auto& data : t.ChannelData) data.clear();
  std::size_t length = 0;
  for (const CaptureChannel& c : capture.record.channels) {
    for (int ch = 0; ch < kChannelCount; ++ch) {
      if (c.name == QLatin1String(kChannels[static_cast<std::size_t>(ch)].name)) {
        t.ChannelData[static_cast<std::size_t>(ch)] = c.samples;
        length = std::max(length, c.samples.size());
      }
    }
  }
  // The trace length is that of the longest stored channel, capped at 32767 to fit the 16-bit
  // field.
  t.TraceLen = static_cast<std::int16_t>(std::min<std::size_t>(length, 32767));
  // The sample period is half a millisecond per TraceTime unit.
  if (capture.record.samplePeriodMs > 0) {
    // For example, a 2 ms period gives TraceTime 4. A period of 0 or less keeps base's TraceTime.
    t.TraceTime = static_cast<float>(std::round(capture.record.samplePeriodMs / 0.5));
  }
  return t;
}

std::vector<float> GhostStepOf(const StoredCapture& capture) {
  for (const CaptureChannel& c : capture.record.channels) {
    // The first channel named "i" wins; without one the ghost is empty.
    if (c.name == QLatin1String("i")) return c.samples;
  }
  return {};
}

}  // namespace kelvara
