#pragma once
// A USB serial adapter between the drive's line and the tool: received bytes reach the PC
// only when `latency` has passed since its last delivery, or at once when a full packet of
// 62 bytes is waiting (FTDI chips behave so, with a 16 ms latency timer by default). A
// latency of 0 passes every byte on as it arrives, like a built-in port.
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "emulator/clock.h"

namespace kelvara::emulator {

class AdapterBuffer {
 public:
  static constexpr std::size_t kPacketBytes = 62;

  explicit AdapterBuffer(Nanos latency = 0) : latency_(latency) {}

  // Bytes that have come off the line at `now`.
  void Arrive(const std::vector<std::uint8_t>& bytes, Nanos now);
  // What reaches the PC by `now`.
  std::vector<std::uint8_t> TakeDue(Nanos now);
  // When something will next reach the PC, if anything is held.
  std::optional<Nanos> NextDue() const;

 private:
  void Deliver(Nanos now);

  Nanos latency_;
  Nanos last_delivery_ = std::numeric_limits<Nanos>::min() / 2;
  std::vector<std::uint8_t> held_;
  std::vector<std::uint8_t> ready_;  // on its way to the PC
};

}  // namespace kelvara::emulator
