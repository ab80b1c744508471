/*
 * Keeps the ten-record fault history in a fixed array, with index 0 as the event in progress, and
 * turns a comma-separated preset into such an array. NewEvent files the current record by shifting
 * the array before it overwrites record 0. The parser fills records from index 0 and leaves the
 * rest at zero.
 */
#include "emulator/error_history.h"

#include <algorithm>
#include <charconv>

namespace kelvara::emulator {

// The current record is empty, records 2, 4, 6 and 8 hold sample flags and the rest are 0, so the
// first NewEvent overwrites record 0 without shifting anything.
ErrorHistory::ErrorHistory()
    : records_{0,
               0,
               error_bit::kFollowing,
               0,
               error_bit::kOverCurrent,
               0,
               error_bit::kLowVoltage,
               0,
               error_bit::kOverCurrent | error_bit::kFollowing,
               0} {}

void ErrorHistory::NewEvent(std::uint16_t flags) {
  // An empty current record is simply overwritten, so a record with no flags is never filed into
  // the history.
  if (records_[0] != 0) {
    std::copy_backward(records_.begin(), records_.end() - 1, records_.end());
  }
  records_[0] = flags;
}

std::optional<ErrorHistory::Records> ParseErrorRecords(std::string_view text, std::string* error) {
  ErrorHistory::Records records{};
  std::size_t count = 0;
  while (true) {
    const std::size_t comma = text.find(',');
    std::string_view item = text.substr(0, comma);
    // This is checked before each item is parsed, so an eleventh item fails with this message even
    // if it is empty or malformed.
    if (count == records.size()) {
      *error = "at most " + std::to_string(records.size()) + " records";
      return std::nullopt;
    }
    int base = 10;
    if (item.size() > 2 && item[0] == '0' && (item[1] == 'x' || item[1] == 'X')) {
      item.remove_prefix(2);
      base = 16;
    }
    unsigned value = 0;
    auto [end, ec] = std::from_chars(item.data(), item.data() + item.size(), value, base);
    // An empty item fails here: empty text, "1,,2", a trailing comma, or a bare "0x", which is too
    // short to lose its prefix.
    if (item.empty() || ec != std::errc() || end != item.data() + item.size() || value > 0xFFFF) {
      *error = "record " + std::to_string(count) + " is not a number from 0 to 65535 (or 0x0 to 0xFFFF): '" +
               std::string(text.substr(0, comma)) + "'";
      return std::nullopt;
    }
    records[count++] = static_cast<std::uint16_t>(value);
    if (comma == std::string_view::npos) return records;
    text.remove_prefix(comma + 1);
  }
}

}  // namespace kelvara::emulator
