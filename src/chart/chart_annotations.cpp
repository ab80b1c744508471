/*
 * Builds the text drawn over the chart from the trace and the stack's current level: a legend
 * entry per shown channel, a top and bottom value per shown group, and the time span.
 */
#include "chart/chart_annotations.h"

#include <cmath>

namespace kelvara {

QString GroupUnit(ChannelGroup group) {
  switch (group) {
    case ChannelGroup::kPosition: return QStringLiteral("counts");
    case ChannelGroup::kVelocity: return QStringLiteral("r/min");
    case ChannelGroup::kCurrent: break;
  }
  return QStringLiteral("mA");
}

QString AxisNumber(double value) {
  if (!std::isfinite(value)) return QStringLiteral("—");
  const double rounded = std::round(value);
  // Values of 100 or more, or within 1e-9 of a whole number, print rounded: 1234.56 gives "1235".
  // 12.5 falls through to "12.5", and 250000 fails the 1e5 test and gives "2.5e+05".
  if (std::abs(value) >= 100 || std::abs(value - rounded) < 1e-9) {
    if (std::abs(rounded) < 1e5) return QString::number(static_cast<long long>(rounded == 0 ? 0 : rounded));
  }
  return QString::number(value, 'g', 4);
}

namespace {

QChar GroupLetter(ChannelGroup group) {
  switch (group) {
    case ChannelGroup::kPosition: return QLatin1Char('P');
    case ChannelGroup::kVelocity: return QLatin1Char('V');
    case ChannelGroup::kCurrent: break;
  }
  return QLatin1Char('I');
}

}  // namespace

ChartAnnotations BuildChartAnnotations(const TraceState& trace, const ViewStack& stack,
                                       double samplePeriodMs) {
  ChartAnnotations a;
  const int level = stack.Level();
  // A zero-width view has nothing to annotate, so every field stays empty.
  if (stack.ViewWidth[level] == 0) return a;
  bool groupShown[kGroupCount] = {};
  for (Channel channel : kBufferOrder) {
    if (!IsTrue(trace.ChannelOn[channel]) || trace.ChannelData[channel].empty()) continue;
    const ChannelGroup group = kChannels[channel].group;
    // A group whose view height is zero gets neither legend entries nor a range.
    if (stack.ViewHeight(group)[level] == 0) continue;
    a.legend.push_back(channel);
    groupShown[static_cast<int>(group)] = true;
  }
  // Ranges follow this fixed order, not the channels' buffer order.
  for (ChannelGroup group : {ChannelGroup::kPosition, ChannelGroup::kVelocity, ChannelGroup::kCurrent}) {
    if (!groupShown[static_cast<int>(group)]) continue;
    const double top = stack.ViewTop(group)[level];
    const double bottom = top + stack.ViewHeight(group)[level];
    const QString prefix = QString(GroupLetter(group)) + QLatin1Char(' ');
    const QString unit = QLatin1Char(' ') + GroupUnit(group);
    a.ranges.push_back({group, prefix + AxisNumber(top) + unit, prefix + AxisNumber(bottom) + unit});
  }
  if (samplePeriodMs > 0) {
    // View positions count samples, so multiplying by the period gives milliseconds: left 200,
    // width 400 and 0.5 ms give "100 – 300 ms".
    const double from = stack.ViewLeft[level] * samplePeriodMs;
    const double to = (stack.ViewLeft[level] + stack.ViewWidth[level]) * samplePeriodMs;
    a.timeSpan = AxisNumber(from) + QStringLiteral(" – ") + AxisNumber(to) + QStringLiteral(" ms");
  }
  return a;
}

}  // namespace kelvara
