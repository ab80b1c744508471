/*
 * Writes one timestamped line per event to an optional file, with every public method passing a
 * kind and a payload to Line. Line works out the time since start_, writes the line and flushes it
 * at once. Warn also copies its text to the warnings stream.
 */
#include "emulator/request_log.h"

#include "emulator/hex.h"

namespace kelvara::emulator {

RequestLog::RequestLog(const std::string& path, Nanos start, std::FILE* warnings)
    : warnings_(warnings), start_(start) {
  // With an empty path file_ stays null and ok_ stays true, so every Line returns at once and the
  // log counts as fine.
  if (!path.empty()) {
    file_ = std::fopen(path.c_str(), "w");
    ok_ = file_ != nullptr;
  }
}

RequestLog::~RequestLog() {
  if (file_ != nullptr) std::fclose(file_);
}

void RequestLog::Line(Nanos now, std::string_view kind, std::string_view payload) {
  if (file_ == nullptr) return;
  const Nanos since = now - start_;
  // Whole seconds, then microseconds padded to 6 digits: since = 1,234,567,890 ns prints as
  // 1.234567.
  std::fprintf(file_, "%lld.%06lld %.*s %.*s\n", static_cast<long long>(since / 1'000'000'000),
               static_cast<long long>((since % 1'000'000'000) / 1000), static_cast<int>(kind.size()), kind.data(),
               static_cast<int>(payload.size()), payload.data());
  std::fflush(file_);
}

void RequestLog::Request(Nanos now, std::span<const std::uint8_t> bytes) { Line(now, "REQ", HexBytes(bytes)); }

void RequestLog::Reply(Nanos now, std::span<const std::uint8_t> bytes) { Line(now, "REP", HexBytes(bytes)); }

void RequestLog::NoReply(Nanos now, std::string_view reason) { Line(now, "NOREPLY", reason); }

void RequestLog::Fault(Nanos now, std::string_view faults) { Line(now, "FAULT", faults); }

void RequestLog::Junk(Nanos now, std::span<const std::uint8_t> bytes) { Line(now, "JUNK", HexBytes(bytes)); }

void RequestLog::DriveEvent(Nanos when, std::string_view text) { Line(when, "DRIVE", text); }

void RequestLog::Warn(Nanos now, std::string_view text) {
  Line(now, "WARN", text);
  // The warnings stream is written whether or not a log file is open.
  if (warnings_ != nullptr) {
    std::fprintf(warnings_, "ktr425-emulator: warning: %.*s\n", static_cast<int>(text.size()), text.data());
    std::fflush(warnings_);
  }
}

}  // namespace kelvara::emulator
