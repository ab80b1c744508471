#pragma once
// The drive's error history: ten 16-bit records of error flags, record 0 the current one.
//
// The current record holds the errors of the latest fault event: the first error the drive
// detects while running normally starts an event, and every error until the drive is
// started again joins it. A new event first files a non-empty current record as the newest
// history record (records 1..8 move to 2..9 and record 9 is lost). Erasing the current record
// clears it without filing it; erasing all clears all ten.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

  // A new fault event with these flags.
  void NewEvent(std::uint16_t flags);
  // More flags for the event in progress.
  void Raise(std::uint16_t flags) { records_[0] |= flags; }
  void EraseCurrent() { records_[0] = 0; }
  void EraseAll() { records_.fill(0); }

 private:
  Records records_;
};

// Parses a preset history: comma-separated records, current first, each a number 0..65535 in
// decimal or with 0x in hexadecimal; records not given are 0. Sets *error on failure.
std::optional<ErrorHistory::Records> ParseErrorRecords(std::string_view text, std::string* error);

}  // namespace kelvara::emulator
