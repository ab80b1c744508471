#pragma once
// The request log: one line per event, flushed at once, so that a test can follow it while
// the emulator runs:
//
//   <seconds since start, 6 decimals> <KIND> <payload>
//
//   REQ      the request's 8 bytes in hex ("01 06 00 0C 00 01 88 09")
//   REP      the reply as sent (including surplus bytes), logged when its first byte goes out
//   NOREPLY  why a request got no reply: other-device, bad-function, bad-count, silent, drop,
//            store-failed
//   FAULT    the faults applied to the reply that follows: corrupt-crc wrong-device late surplus
//   JUNK     bytes skipped while looking for a request
//   WARN     a problem worth attention; also written to stderr
//   DRIVE    something the drive did by itself, such as tripping on an error
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "emulator/clock.h"

namespace kelvara::emulator {

class RequestLog {
 public:
  // An empty path keeps no log file. Warnings also go to `warnings` unless it is null.
  RequestLog(const std::string& path, Nanos start, std::FILE* warnings = stderr);
  ~RequestLog();
  RequestLog(const RequestLog&) = delete;
  RequestLog& operator=(const RequestLog&) = delete;

  // False if a log file was asked for and could not be opened.
  bool ok() const { return ok_; }

  void Request(Nanos now, std::span<const std::uint8_t> bytes);
  void Reply(Nanos now, std::span<const std::uint8_t> bytes);
  void NoReply(Nanos now, std::string_view reason);
  void Fault(Nanos now, std::string_view faults);
  void Junk(Nanos now, std::span<const std::uint8_t> bytes);
  void Warn(Nanos now, std::string_view text);
  void DriveEvent(Nanos when, std::string_view text);

 private:
  void Line(Nanos now, std::string_view kind, std::string_view payload);

  std::FILE* file_ = nullptr;
  std::FILE* warnings_;
  Nanos start_;
  bool ok_ = true;
};

}  // namespace kelvara::emulator
