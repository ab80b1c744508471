/*
 * Records the drive's trace as an idle, waiting or running capture. Arm picks the channels and
 * sizes a buffer laid out as one block per channel. Tick decides whether a waiting capture begins,
 * takes a sample every period_ ticks, and then stores the tick's state in a ring of recent states.
 * That ring lets a capture triggered by a move start fill its first samples with states from
 * before the trigger.
 */
#include "emulator/trace_capture.h"

#include <algorithm>
#include <limits>

namespace kelvara::emulator {

namespace {

std::int16_t Saturate(std::int64_t value) {
  return static_cast<std::int16_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int16_t>::min(),
                                                            std::numeric_limits<std::int16_t>::max()));
}

// The remainder is made non-negative, so -1 becomes 19999 and 20001 becomes 1.
std::int64_t Wrapped(std::int64_t position) {
  const std::int64_t r = position % kPositionWrap;
  return r < 0 ? r + kPositionWrap : r;
}

}  // namespace

TraceCapture::TraceCapture() { history_.fill(ServoFeedback{}); }

void TraceCapture::Arm(std::uint16_t samples, std::uint16_t period_ticks, std::uint16_t mask, bool wait_for_move,
                       const ServoFeedback& now) {
  channels_.clear();
  for (int k = 0; k < kTraceChannels; ++k) {
    if (mask & (1u << k)) channels_.push_back(k);
  }
  // Samples are capped at kMaxSamples per channel, and a period of 0 becomes 1 so that Tick still
  // samples.
  samples_ = std::min(samples, kMaxSamples);
  period_ = std::max<std::uint16_t>(period_ticks, 1);
  buffer_.assign(static_cast<std::size_t>(samples_) * channels_.size(), 0);
  complete_ = false;
  running_ = false;
  waiting_ = false;
  if (samples_ == 0 || channels_.empty()) return;
  if (wait_for_move) {
    Wait();
  } else {
    Begin(now);
  }
}

void TraceCapture::Begin(const ServoFeedback& previous) {
  taken_ = 0;
  ticks_since_sample_ = 0;
  previous_ = previous;
  waiting_ = false;
  running_ = true;
}

void TraceCapture::Wait() {
  running_ = false;
  waiting_ = true;
  // The wait is three capture lengths in ticks: 100 samples at period 2 wait 600 ticks.
  wait_left_ = kMaxTriggerWaitLengths * samples_ * period_;
}

void TraceCapture::OnMoveCommand() {
  if (running_) {
    // Samples already taken for the earlier move are dropped; Begin restarts the count when the
    // new move starts.
    std::fill(buffer_.begin(), buffer_.end(), 0);
    Wait();
  }
}

const ServoFeedback& TraceCapture::History(std::size_t back) const {
  back = std::min(back, history_.size());
  // back=1 is the slot just before history_next_, the latest Remember; back is capped at the ring
  // size, where it gives the oldest entry.
  return history_[(history_next_ + history_.size() - back) % history_.size()];
}

void TraceCapture::Remember(const ServoFeedback& now) {
  history_[history_next_] = now;
  history_next_ = (history_next_ + 1) % history_.size();
}

void TraceCapture::BeginAtMoveStart() {
  // The tick being processed is the first with motion; the samples before it are the states
  // at the ends of the whole periods that precede it.
  const std::uint16_t pre = std::min(kPreTriggerSamples, samples_);
  // With pre 6 and period 2, previous_ is the state 13 ticks back, and the six samples are the
  // states 11, 9, 7, 5, 3 and 1 ticks back.
  Begin(History(static_cast<std::size_t>(pre) * period_ + 1));
  for (std::uint16_t i = 0; i < pre; ++i) {
    TakeSample(History(static_cast<std::size_t>(pre - 1 - i) * period_ + 1));
  }
}

void TraceCapture::Tick(const ServoFeedback& now, bool cycle_start, bool cycle_pending) {
  if (waiting_) {
    if (cycle_start) {
      BeginAtMoveStart();
    } else if (!cycle_pending || wait_left_-- == 0) {
      Begin(History(1));
    }
  }
  // Begin zeroed the counter, so the first regular sample comes period_ ticks later. Remember runs
  // after this so that History(1) still means the previous tick.
  if (running_ && ++ticks_since_sample_ >= period_) {
    ticks_since_sample_ = 0;
    TakeSample(now);
  }
  Remember(now);
}

void TraceCapture::Rest(std::uint64_t ticks, const ServoFeedback& now) {
  // A rest longer than the ring only needs the whole ring filled with the same state.
  const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(ticks, history_.size()));
  for (std::size_t i = 0; i < n; ++i) Remember(now);
}

std::int32_t TraceCapture::ChannelValue(TraceChannel channel, const ServoFeedback& now,
                                        const ServoFeedback& previous) const {
  switch (channel) {
    case TraceChannel::kPErr: return Saturate(now.p_ref - now.p_bak);
    case TraceChannel::kPBak: return Saturate(Wrapped(now.p_bak));
    case TraceChannel::kPRef: return Saturate(Wrapped(now.p_ref));
    case TraceChannel::kVErr:
      return Saturate((now.p_ref - previous.p_ref) - (now.p_bak - previous.p_bak));
    case TraceChannel::kVBak: return Saturate(now.p_bak - previous.p_bak);
    case TraceChannel::kVRef: return Saturate(now.p_ref - previous.p_ref);
    case TraceChannel::kIErr: return Saturate(now.i_ref - now.i_bak);
    case TraceChannel::kIBak: return Saturate(now.i_bak);
    case TraceChannel::kIRef: return Saturate(now.i_ref);
  }
  return 0;
}

void TraceCapture::TakeSample(const ServoFeedback& now) {
  for (std::size_t block = 0; block < channels_.size(); ++block) {
    const auto channel = static_cast<TraceChannel>(channels_[block]);
    buffer_[block * samples_ + taken_] = static_cast<std::int16_t>(ChannelValue(channel, now, previous_));
  }
  previous_ = now;
  if (++taken_ == samples_) {
    running_ = false;
    complete_ = true;
  }
}

}  // namespace kelvara::emulator
