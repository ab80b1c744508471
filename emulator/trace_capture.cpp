#include "emulator/trace_capture.h"

#include <algorithm>
#include <limits>

namespace kelvara::emulator {

namespace {

std::int16_t Saturate(std::int32_t value) {
  return static_cast<std::int16_t>(std::clamp<std::int32_t>(value, std::numeric_limits<std::int16_t>::min(),
                                                            std::numeric_limits<std::int16_t>::max()));
}

}  // namespace

void TraceCapture::Arm(std::uint16_t samples, std::uint16_t period_ticks, std::uint16_t mask,
                       const ServoFeedback& now) {
  channels_.clear();
  for (int k = 0; k < kTraceChannels; ++k) {
    if (mask & (1u << k)) channels_.push_back(k);
  }
  samples_ = std::min(samples, kMaxSamples);
  period_ = std::max<std::uint16_t>(period_ticks, 1);
  taken_ = 0;
  ticks_since_sample_ = 0;
  previous_ = now;
  buffer_.assign(static_cast<std::size_t>(samples_) * channels_.size(), 0);
  complete_ = false;
  running_ = samples_ > 0 && !channels_.empty();
}

void TraceCapture::Tick(const ServoFeedback& now) {
  if (!running_) return;
  if (++ticks_since_sample_ < period_) return;
  ticks_since_sample_ = 0;
  TakeSample(now);
}

std::int32_t TraceCapture::ChannelValue(TraceChannel channel, const ServoFeedback& now) const {
  // Velocities are the position change over one sample period, in counts.
  switch (channel) {
    case TraceChannel::kPErr: return now.p_ref - now.p_bak;
    case TraceChannel::kPBak: return now.p_bak;
    case TraceChannel::kPRef: return now.p_ref;
    case TraceChannel::kVErr: return (now.p_ref - previous_.p_ref) - (now.p_bak - previous_.p_bak);
    case TraceChannel::kVBak: return now.p_bak - previous_.p_bak;
    case TraceChannel::kVRef: return now.p_ref - previous_.p_ref;
    case TraceChannel::kIErr: return now.i_ref - now.i_bak;
    case TraceChannel::kIBak: return now.i_bak;
    case TraceChannel::kIRef: return now.i_ref;
  }
  return 0;
}

void TraceCapture::TakeSample(const ServoFeedback& now) {
  for (std::size_t block = 0; block < channels_.size(); ++block) {
    const auto channel = static_cast<TraceChannel>(channels_[block]);
    buffer_[block * samples_ + taken_] = Saturate(ChannelValue(channel, now));
  }
  previous_ = now;
  if (++taken_ == samples_) {
    running_ = false;
    complete_ = true;
  }
}

}  // namespace kelvara::emulator
