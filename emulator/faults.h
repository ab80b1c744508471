#pragma once
// Fault injection: which requests get a faulty reply.
//
// Each fault is given as a count N (the first N requests that reach the drive) or as a
// probability p=P with a seed. Every fault draws from its own random stream, so enabling one
// fault never changes which requests another fault hits for the same seed.
#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>

namespace kelvara::emulator {

struct FaultSpec {
  enum class Kind { kNever, kCount, kProbability };
  Kind kind = Kind::kNever;
  std::uint64_t count = 0;
  double probability = 0;
};

// "N" or "p=P" with 0 <= P <= 1. On failure returns nothing and sets *error.
std::optional<FaultSpec> ParseFaultSpec(std::string_view text, std::string* error);

// Decides one fault request by request.
class FaultTrigger {
 public:
  FaultTrigger() = default;
  FaultTrigger(const FaultSpec& spec, std::uint64_t seed, std::uint64_t stream);

  // Whether the next request that reaches the drive is hit.
  bool Next();

 private:
  FaultSpec spec_;
  std::uint64_t seen_ = 0;
  std::mt19937_64 random_;
};

struct FaultDecision {
  bool drop = false;
  bool drop_write = false;
  bool corrupt_crc = false;
  bool wrong_device = false;
  bool late = false;
  bool surplus = false;

  bool any() const { return drop || drop_write || corrupt_crc || wrong_device || late || surplus; }
};

struct FaultSpecs {
  FaultSpec drop;
  FaultSpec drop_write;
  FaultSpec corrupt_crc;
  FaultSpec wrong_device;
  FaultSpec late;
  FaultSpec surplus;
};

// Every reply fault, one entry each: its option and help line, where its spec and its decision
// live, and its own random stream (so that enabling one never shifts another's draws). A new
// fault is one entry here and its handler in ProtocolServer::Serve; the options, --help and
// the fault plan take it from here, and a test holds the README's table to it.
struct FaultEntry {
  const char* option;
  const char* help;
  FaultSpec FaultSpecs::*spec;
  bool FaultDecision::*decision;
  std::uint64_t stream;
  const char* helpAfter = nullptr;  // a line of --help that belongs to this fault
  // Only writes draw on it (and count towards N): a reply lost after the drive applied a write.
  bool writesOnly = false;
};

inline constexpr FaultEntry kFaultTable[] = {
    {"--drop-replies", "no reply", &FaultSpecs::drop, &FaultDecision::drop, 1},
    {"--drop-write-replies", "no reply to a write, which the drive still applies (N: writes)",
     &FaultSpecs::drop_write, &FaultDecision::drop_write, 6, nullptr, true},
    {"--corrupt-crc", "reply with a wrong CRC", &FaultSpecs::corrupt_crc,
     &FaultDecision::corrupt_crc, 2},
    {"--wrong-device", "reply from device address 2", &FaultSpecs::wrong_device,
     &FaultDecision::wrong_device, 3},
    {"--late-replies", "reply delayed by --late-ms", &FaultSpecs::late, &FaultDecision::late, 4,
     "--late-ms MS             delay of a late reply (default 200)"},
    {"--surplus-bytes", "reply followed by a few extra bytes", &FaultSpecs::surplus,
     &FaultDecision::surplus, 5},
};

class FaultPlan {
 public:
  FaultPlan() = default;
  FaultPlan(const FaultSpecs& specs, std::uint64_t seed);

  // Called once for every request that reaches the drive, in order.
  FaultDecision Next(bool write = false);

 private:
  std::array<FaultTrigger, std::size(kFaultTable)> triggers_;
};

}  // namespace kelvara::emulator
