#pragma once
// The drive's error history: ten 16-bit records of error flags, record 0 the current one.
#include <array>
#include <cstdint>

namespace kelvara::emulator {

namespace error_bit {
constexpr std::uint16_t kOverCurrent = 1u << 0;
constexpr std::uint16_t kOverVoltage = 1u << 1;
constexpr std::uint16_t kLowVoltage = 1u << 2;
constexpr std::uint16_t kPhase = 1u << 3;
constexpr std::uint16_t kEncoder = 1u << 4;
constexpr std::uint16_t kFollowing = 1u << 6;
}  // namespace error_bit

class ErrorHistory {
 public:
  static constexpr std::size_t kRecords = 10;
  using Records = std::array<std::uint16_t, kRecords>;

  // A drive out of the box has a little history, so the error window has something to show.
  ErrorHistory();
  explicit ErrorHistory(const Records& records) : records_(records) {}

  const Records& records() const { return records_; }
  std::uint16_t current() const { return records_[0]; }

  // Sets flags in the current record; the error detection of the servo model calls this.
  void Raise(std::uint16_t flags) { records_[0] |= flags; }
  // Clears the current record; older records stay.
  void EraseCurrent() { records_[0] = 0; }
  void EraseAll() { records_.fill(0); }

 private:
  Records records_;
};

}  // namespace kelvara::emulator
