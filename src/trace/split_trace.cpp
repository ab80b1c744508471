/*
 * Splits a captured float buffer into per-channel sample vectors. SplitTrace walks the channels in
 * buffer order and converts each enabled channel's block of n values by its table conversion. It
 * then records that channel's axis range. SplitCapture sets ChannelOn from the armed mask, runs
 * SplitTrace with the mask's channel count, then restores the shown ChannelOn.
 */
#include "trace/split_trace.h"

#include "trace/axis_range.h"
#include "trace/current_units.h"
#include "trace/position_unwrap.h"

namespace kelvara {

namespace {

void Convert(const TraceState& trace, Conversion conversion, std::span<const float> block,
             std::vector<float>& out) {
  switch (conversion) {
    case Conversion::kCopy:
      out.assign(block.begin(), block.end());
      return;
    case Conversion::kVelocity: {
      // Counts per sample period to r/min.
      const double divisor = static_cast<double>(trace.EncoderLines) * trace.TraceTime * 0.5;
      for (std::size_t k = 0; k < block.size(); ++k) {
        out[k] = static_cast<float>(static_cast<double>(block[k]) * 60000.0 / divisor);
      }
      return;
    }
    case Conversion::kCurrent:
      for (std::size_t k = 0; k < block.size(); ++k) out[k] = RawToMilliamps(block[k]);
      return;
    case Conversion::kPositionUnwrap:
      UnwrapPosition(trace, block, out);
      return;
  }
}

}  // namespace

void SplitTrace(TraceState& trace, std::span<const float> buffer, std::int16_t& channelsLeft,
                std::int16_t n) {
  trace.TraceLen = n < 1 ? std::int16_t{0} : n;
  for (int g = 0; g < kGroupCount; ++g) {
    const auto group = static_cast<ChannelGroup>(g);
    trace.GroupTop(group) = 0;
    trace.GroupSpan(group) = 0;
    trace.GroupTops(group).fill(0);
    trace.GroupSpans(group).fill(0);
  }
  if (n < 1) return;

  const auto count = static_cast<std::size_t>(n);
  std::size_t pos = 0;
  for (Channel channel : kBufferOrder) {
    if (!IsTrue(trace.ChannelOn[channel])) continue;
    if (buffer.size() < pos + count) return;
    std::vector<float>& data = trace.ChannelData[channel];
    // The size is set before conversion because the velocity and current cases write into out by
    // index.
    data.resize(count);
    Convert(trace, kChannels[channel].conversion, buffer.subspan(pos, count), data);
    pos += count;
    --channelsLeft;
    // CalcAxisRange leaves its result in AxisTop and AxisSpan, which are copied at once into this
    // channel's range.
    CalcAxisRange(trace, data);
    trace.RangeTop(channel) = trace.AxisTop;
    trace.RangeSpan(channel) = trace.AxisSpan;
    if (channelsLeft == 0) return;
  }
}

void SplitCapture(TraceState& trace, std::span<const float> buffer, int mask, std::int16_t n) {
  const auto shown = trace.ChannelOn;
  std::int16_t channelsLeft = 0;
  for (Channel channel : kBufferOrder) {
    const bool armed = (mask & MaskBit(channel)) != 0;
    trace.ChannelOn[channel] = ToVb(armed);
    if (armed) ++channelsLeft;
  }
  SplitTrace(trace, buffer, channelsLeft, n);
  // The restore comes after decoding, so channels in the mask but not shown still hold fresh
  // samples.
  trace.ChannelOn = shown;
}

}  // namespace kelvara
