#pragma once
// Paces outgoing bytes as a serial line would deliver them.
//
// Transmissions go out one after the other. Each starts no earlier than its own time and not
// before the previous one has left the line; byte i of it is handed over when it would have
// arrived completely, i.e. (i + 1) byte times after the start. The caller polls TakeDue()
// at NextDue() and writes what it returns.
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "emulator/clock.h"

namespace kelvara::emulator {

class LinePacer {
 public:
  struct Transmission {
    std::vector<std::uint8_t> bytes;
    Nanos not_before = 0;
    Nanos byte_time = 0;  // time one byte takes on the line
    std::uint64_t tag = 0;  // returned in the started/finished lists
  };

  struct Due {
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint64_t> started;   // transmissions whose first byte is in `bytes`
    std::vector<std::uint64_t> finished;  // transmissions whose last byte is in `bytes`
  };

  void Enqueue(Transmission transmission);
  Due TakeDue(Nanos now);
  // When the next byte is due, or nothing if the line is idle.
  std::optional<Nanos> NextDue() const;
  bool idle() const { return queue_.empty(); }

 private:
  Nanos HeadStart() const;
  Nanos ByteDue(std::size_t index) const;

  std::deque<Transmission> queue_;
  std::size_t sent_ = 0;  // bytes of the head already handed over
  std::optional<Nanos> head_start_;
  Nanos line_free_at_ = 0;
};

}  // namespace kelvara::emulator
