#pragma once
// The drive's trace capture.
//
// Writing N to register 20 arms a capture of N samples of every channel selected by the mask
// (register 17), one sample every period code x 0.5 ms. The buffer holds the selected channels
// in ascending buffer position, each as one block of N samples: with the usual mask 145 that
// is p_err, then v_bak, then i_bak.
//
// When a capture begins:
//  - armed while a test move is running or starting, it waits for the move's next cycle start
//    and keeps six samples from before it, so the trace shows the move beginning after six
//    samples of standstill, as the tool draws its simulated reference; but it waits no longer
//    than three capture lengths and then begins anyway, because the tool gives up on a capture
//    that is not complete after a few capture lengths (the monitor after about six);
//  - armed with no move, it begins at once (the digital monitor);
//  - a start command makes an unfinished capture wait for that move instead (the tool arms
//    first and then starts the move); a move that stops or trips before its next cycle starts
//    lets a waiting capture begin at once.
//
// Units: positions and their differences in encoder counts (velocities are counts per sample
// period), currents in the raw unit (A x 24.576). p_bak and p_ref are the position modulo
// 20000, the wrap the tool undoes.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "emulator/servo.h"

namespace kelvara::emulator {

// Buffer positions of the channels: bit k of the mask selects position k.
enum class TraceChannel : int {
  kPErr = 0,
  kPBak = 1,
  kPRef = 2,
  kVErr = 3,
  kVBak = 4,
  kVRef = 5,
  kIErr = 6,
  kIBak = 7,
  kIRef = 8,
};
constexpr int kTraceChannels = 9;
// Samples a triggered trace holds from before the move start.
constexpr std::uint16_t kPreTriggerSamples = 6;
constexpr std::int64_t kPositionWrap = 20000;
// How long a capture waits for a move start, in capture lengths.
constexpr std::uint32_t kMaxTriggerWaitLengths = 3;

class TraceCapture {
 public:
  // More samples than this per channel are not kept (the drive's buffer is finite).
  static constexpr std::uint16_t kMaxSamples = 1000;

  TraceCapture();

  // Arms a capture; `now` is the servo state at the moment of arming. With wait_for_move the
  // capture waits for the next cycle start, otherwise it begins at once. Zero samples disarms.
  void Arm(std::uint16_t samples, std::uint16_t period_ticks, std::uint16_t mask, bool wait_for_move,
           const ServoFeedback& now);
  // A start command: an unfinished capture waits for the new move.
  void OnMoveCommand();
  // One 0.5 ms tick with the servo state after it. cycle_start: this tick began a move cycle;
  // cycle_pending: one may still begin.
  void Tick(const ServoFeedback& now, bool cycle_start, bool cycle_pending);
  // The drive rested unchanged at `now` for that many ticks.
  void Rest(std::uint64_t ticks, const ServoFeedback& now);

  bool waiting() const { return waiting_; }
  bool running() const { return running_; }
  bool complete() const { return complete_; }
  std::span<const std::int16_t> buffer() const { return buffer_; }

 private:
  std::int32_t ChannelValue(TraceChannel channel, const ServoFeedback& now, const ServoFeedback& previous) const;
  void TakeSample(const ServoFeedback& now);
  void Remember(const ServoFeedback& now);
  // The state after the tick `back` ticks before the one being processed (1 = the last one).
  const ServoFeedback& History(std::size_t back) const;
  void Begin(const ServoFeedback& previous);
  void Wait();
  void BeginAtMoveStart();

  std::vector<int> channels_;  // selected buffer positions, ascending
  std::vector<std::int16_t> buffer_;
  std::uint16_t samples_ = 0;
  std::uint16_t taken_ = 0;
  std::uint16_t period_ = 1;
  std::uint16_t ticks_since_sample_ = 0;
  ServoFeedback previous_;  // the state at the previous sample, for the velocity channels
  bool waiting_ = false;
  bool running_ = false;
  bool complete_ = false;
  std::uint32_t wait_left_ = 0;  // ticks a waiting capture still waits for a move start

  // The last ticks' states, for the samples from before a move start: enough for the
  // longest period (code 30) times the pre-trigger samples, plus one for the velocity base.
  std::array<ServoFeedback, 256> history_{};
  std::size_t history_next_ = 0;
};

}  // namespace kelvara::emulator
