#pragma once
// The drive's side of the protocol: turns received bytes into requests, lets the register file
// act on them, applies the fault plan and queues the replies on the paced line.
//
// Time is passed in, so the whole exchange logic runs under test without a terminal or a clock.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "emulator/clock.h"
#include "emulator/faults.h"
#include "emulator/frame_parser.h"
#include "emulator/line_pacer.h"
#include "emulator/register_file.h"
#include "emulator/request_log.h"

namespace kelvara::emulator {

struct ServerConfig {
  std::uint8_t device = 1;
  Nanos latency = kNanosPerMs;
  Nanos save_delay = 50 * kNanosPerMs;
  Nanos late_delay = 200 * kNanosPerMs;
  bool silent = false;
  // Answers this many requests, then nothing more, like a cable pulled in the middle of a
  // sequence; negative: never.
  int silent_after = -1;
};

// The device address a wrong-device fault answers from.
constexpr std::uint8_t kWrongDevice = 2;
// Appended to a reply by the surplus-bytes fault.
constexpr std::uint8_t kSurplusBytes[] = {0x00, 0x5A, 0xFF};
// Reads of more registers than this are ignored (the longest the drive serves is the trace).
constexpr std::uint16_t kMaxReadCount = 1000;

class ProtocolServer {
 public:
  struct Hooks {
    // Time one byte takes on the line now (the tool may change the baud rate at any time).
    std::function<Nanos()> byte_time;
    // Stores the parameters; returns an error text, empty on success. A failed store is not
    // answered.
    std::function<std::string()> store;
  };

  ProtocolServer(const ServerConfig& config, RegisterFile& registers, FaultPlan& faults, RequestLog& log,
                 Hooks hooks);

  void OnInput(std::span<const std::uint8_t> bytes, Nanos now);
  // The reply bytes due by `now`, to be written to the line at once.
  std::vector<std::uint8_t> TakeOutput(Nanos now);
  // When TakeOutput() next has something to do.
  std::optional<Nanos> NextWake() const;

  // A reply is queued or on the line (deliberately late replies do not count).
  bool replying() const { return busy_replies_ > 0; }

 private:
  void Serve(const Request& request, Nanos now);
  void Queue(std::vector<std::uint8_t> reply, Nanos not_before, bool busy, std::size_t surplus);
  void FlushJunk(Nanos now);

  ServerConfig config_;
  RegisterFile& registers_;
  FaultPlan& faults_;
  RequestLog& log_;
  Hooks hooks_;
  FrameParser parser_;
  LinePacer pacer_;

  struct Pending {
    std::vector<std::uint8_t> logged;  // what the REP line shows
    bool busy = false;
    bool late = false;
  };
  std::map<std::uint64_t, Pending> pending_;
  std::uint64_t next_tag_ = 1;
  int busy_replies_ = 0;
  int late_replies_ = 0;  // queued late replies not yet sent out
  std::uint64_t requests_seen_ = 0;  // for silent_after
  bool warned_interleave_ = false;
  Nanos last_input_ = 0;
};

}  // namespace kelvara::emulator
