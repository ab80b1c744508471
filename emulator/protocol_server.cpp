#include "emulator/protocol_server.h"

#include "emulator/reply_builder.h"

namespace kelvara::emulator {

namespace {

// Skipped bytes are logged once the line has been quiet this long, so a burst of garbage
// makes one JUNK line rather than one per byte.
constexpr Nanos kJunkQuiet = 20 * kNanosPerMs;

}  // namespace

ProtocolServer::ProtocolServer(const ServerConfig& config, RegisterFile& registers, FaultPlan& faults,
                               RequestLog& log, Hooks hooks)
    : config_(config), registers_(registers), faults_(faults), log_(log), hooks_(std::move(hooks)) {}

void ProtocolServer::OnInput(std::span<const std::uint8_t> bytes, Nanos now) {
  last_input_ = now;
  // Byte by byte, so that a second request arriving in the same read as the first is still
  // seen as arriving while the first one's reply is pending.
  for (std::uint8_t byte : bytes) {
    if (replying() && !warned_interleave_) {
      warned_interleave_ = true;
      log_.Warn(now, "interleaved request: request bytes arrived while a reply was still being sent");
    }
    parser_.Push(byte);
    while (auto request = parser_.Next()) {
      FlushJunk(now);
      Serve(*request, now);
    }
  }
}

void ProtocolServer::FlushJunk(Nanos now) {
  if (parser_.HasJunk()) log_.Junk(now, parser_.TakeJunk());
}

void ProtocolServer::Serve(const Request& request, Nanos now) {
  log_.Request(now, request.raw);
  const bool unplugged =
      config_.silent_after >= 0 && requests_seen_++ >= static_cast<std::uint64_t>(config_.silent_after);
  if (config_.silent || unplugged) {
    log_.NoReply(now, "silent");
    return;
  }
  if (request.device != config_.device) {
    log_.NoReply(now, "other-device");
    return;
  }
  if (request.function != kFunctionRead && request.function != kFunctionWrite) {
    log_.NoReply(now, "bad-function");
    return;
  }
  if (request.function == kFunctionRead && (request.operand == 0 || request.operand > kMaxReadCount)) {
    log_.NoReply(now, "bad-count");
    return;
  }

  const FaultDecision fault = faults_.Next(request.function == kFunctionWrite);

  // The drive acts on the request even when its reply is then lost or spoiled.
  std::vector<std::uint8_t> reply;
  Nanos not_before = now + config_.latency;
  if (request.function == kFunctionRead) {
    const std::vector<std::uint16_t> values = registers_.Read(request.reg, request.operand);
    reply = BuildReadReply(config_.device, values);
  } else {
    if (registers_.Write(request.reg, request.operand) == WriteEffect::kStoreParameters) {
      if (hooks_.store) {
        if (std::string error = hooks_.store(); !error.empty()) {
          // A drive whose memory failed does not confirm the store; the tool sees no reply
          // and says so, instead of "Download successfully!".
          log_.Warn(now, "could not store the parameters: " + error + "; the save command is not answered");
          log_.NoReply(now, "store-failed");
          return;
        }
      }
      not_before += config_.save_delay;
    }
    reply = BuildWriteEcho(request);
  }

  if (fault.drop || fault.drop_write) {
    log_.NoReply(now, "drop");
    return;
  }
  std::string applied;
  auto note = [&applied](const char* name) {
    if (!applied.empty()) applied += ' ';
    applied += name;
  };
  if (fault.wrong_device) {
    reply[0] = kWrongDevice;
    ResealCrc(reply);
    note("wrong-device");
  }
  if (fault.corrupt_crc) {
    reply[reply.size() - 2] ^= 0xFF;
    reply[reply.size() - 1] ^= 0xFF;
    note("corrupt-crc");
  }
  if (fault.late) {
    not_before += config_.late_delay;
    note("late");
  }
  std::size_t surplus = 0;
  if (fault.surplus) {
    surplus = std::size(kSurplusBytes);
    reply.insert(reply.end(), std::begin(kSurplusBytes), std::end(kSurplusBytes));
    note("surplus");
  }
  if (!applied.empty()) log_.Fault(now, applied);
  // A late reply is one the tool has given up waiting for; its next request is expected and
  // is no interleaving.
  Queue(std::move(reply), not_before, !fault.late, surplus);
}

void ProtocolServer::Queue(std::vector<std::uint8_t> reply, Nanos not_before, bool busy, std::size_t surplus) {
  const Nanos byte_time = hooks_.byte_time();
  Pending pending;
  pending.logged = reply;
  pending.late = !busy;
  // A drive answers in order: a reply queued behind a late one is late as well, and the
  // tool's retries meanwhile are no interleaving.
  pending.busy = busy && late_replies_ == 0;
  if (pending.late) ++late_replies_;
  busy = pending.busy;
  // Surplus bytes go out right behind the reply but are a separate transmission: a tool that
  // has read its reply may start its next request while they trickle in.
  std::vector<std::uint8_t> tail(reply.end() - static_cast<std::ptrdiff_t>(surplus), reply.end());
  reply.resize(reply.size() - surplus);

  const std::uint64_t tag = next_tag_++;
  if (busy) ++busy_replies_;
  pending_.emplace(tag, std::move(pending));
  pacer_.Enqueue({std::move(reply), not_before, byte_time, tag});
  if (!tail.empty()) pacer_.Enqueue({std::move(tail), not_before, byte_time, 0});
}

std::vector<std::uint8_t> ProtocolServer::TakeOutput(Nanos now) {
  if (parser_.HasJunk() && now - last_input_ >= kJunkQuiet) FlushJunk(now);
  LinePacer::Due due = pacer_.TakeDue(now);
  for (std::uint64_t tag : due.started) {
    if (auto it = pending_.find(tag); it != pending_.end()) log_.Reply(now, it->second.logged);
  }
  for (std::uint64_t tag : due.finished) {
    auto it = pending_.find(tag);
    if (it == pending_.end()) continue;
    if (it->second.busy && --busy_replies_ == 0) warned_interleave_ = false;
    if (it->second.late) --late_replies_;
    pending_.erase(it);
  }
  return std::move(due.bytes);
}

std::optional<Nanos> ProtocolServer::NextWake() const {
  std::optional<Nanos> wake = pacer_.NextDue();
  if (parser_.HasJunk()) {
    const Nanos junk = last_input_ + kJunkQuiet;
    if (!wake || junk < *wake) wake = junk;
  }
  return wake;
}

}  // namespace kelvara::emulator
