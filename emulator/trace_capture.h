#pragma once
// The drive's trace capture.
//
// Writing N to register 20 arms a capture of N samples of every channel selected by the mask
// (register 17), one sample every period code x 0.5 ms. The buffer holds the selected channels
// in ascending buffer position, each as one block of N samples: with the usual mask 145 that
// is p_err, then v_bak, then i_bak.
#include <cstdint>
#include <span>
#include <vector>

#include "emulator/placeholder_servo.h"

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

class TraceCapture {
 public:
  // More samples than this per channel are not kept (the drive's buffer is finite).
  static constexpr std::uint16_t kMaxSamples = 1000;

  // Starts a capture; `now` is the servo state at the moment of arming, the base for the
  // first velocity sample. Zero samples disarms.
  void Arm(std::uint16_t samples, std::uint16_t period_ticks, std::uint16_t mask, const ServoFeedback& now);
  // One 0.5 ms tick with the servo state after that tick.
  void Tick(const ServoFeedback& now);

  bool running() const { return running_; }
  bool complete() const { return complete_; }
  std::span<const std::int16_t> buffer() const { return buffer_; }

 private:
  std::int32_t ChannelValue(TraceChannel channel, const ServoFeedback& now) const;
  void TakeSample(const ServoFeedback& now);

  std::vector<int> channels_;  // selected buffer positions, ascending
  std::vector<std::int16_t> buffer_;
  std::uint16_t samples_ = 0;
  std::uint16_t taken_ = 0;
  std::uint16_t period_ = 1;
  std::uint16_t ticks_since_sample_ = 0;
  ServoFeedback previous_;  // the state at the previous sample, for the velocity channels
  bool running_ = false;
  bool complete_ = false;
};

}  // namespace kelvara::emulator
