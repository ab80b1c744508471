#pragma once
// A USB serial adapter between the drive's line and the tool, as FTDI chips behave: received
// bytes are held in the chip and passed on to the PC every `latency` (the chip sends a packet
// each time its latency timer expires, even an empty one), or at once when a full packet of
// 62 bytes is waiting, which also restarts the timer. A latency of 0 passes every byte on as
// it arrives, like a built-in port.
#include <cstdint>
#include <optional>
#include <vector>

#include "emulator/clock.h"

namespace kelvara::emulator {

class AdapterBuffer {
 public:
  static constexpr std::size_t kPacketBytes = 62;

  explicit AdapterBuffer(Nanos latency = 0, Nanos epoch = 0) : latency_(latency), epoch_(epoch) {}

  // Bytes that have come off the line at `now`.
  void Arrive(const std::vector<std::uint8_t>& bytes, Nanos now);
  // What reaches the PC by `now`.
  std::vector<std::uint8_t> TakeDue(Nanos now);
  // When something will next reach the PC, if anything is held.
  std::optional<Nanos> NextDue() const;

 private:
  Nanos NextTick(Nanos after) const;

  Nanos latency_;
  Nanos epoch_;  // the latency timer runs in steps of `latency_` from here
  std::vector<std::uint8_t> held_;
  std::vector<std::uint8_t> ready_;  // full packets, passed on at once
  Nanos held_due_ = 0;
};

}  // namespace kelvara::emulator
