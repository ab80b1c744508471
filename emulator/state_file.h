#pragma once
// The drive's non-volatile memory: the stored parameters in a small text file.
//
//   # ktr425-emulator drive parameters
//   0=2000
//   1=100
//   ...
//
// One "register=value" line per parameter, decimal; blank lines and lines starting with '#'
// are ignored. A file that does not parse is rejected as a whole, so a damaged file never
// leaves the drive half loaded.
#include <cstdint>
#include <map>
#include <string>

namespace kelvara::emulator {

using StoredValues = std::map<std::uint16_t, std::uint16_t>;

std::string FormatState(const StoredValues& values);

struct StateParse {
  StoredValues values;
  std::string error;  // empty on success; says which line is wrong and why
};
StateParse ParseState(const std::string& text);

struct StateLoad {
  enum class Status { kMissing, kLoaded, kCorrupt };
  Status status = Status::kMissing;
  StoredValues values;
  std::string error;
};
StateLoad LoadStateFile(const std::string& path);

// Writes through a temporary file and a rename, so an interrupted store leaves the previous
// file intact. Creates the folder if needed. Returns an error text, empty on success.
std::string SaveStateFile(const std::string& path, const StoredValues& values);

}  // namespace kelvara::emulator
