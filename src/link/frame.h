#pragma once
// Request and reply frames of the drive's protocol: Modbus RTU framing, except that a read
// reply carries a two-byte byte count. Pure code: no I/O, no timing.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "common/round_half_even.h"  // how a request's reals become its numbers

namespace kelvara {

inline constexpr std::uint8_t kDeviceAddress = 1;
inline constexpr std::uint8_t kFnRead = 3;
inline constexpr std::uint8_t kFnWrite = 6;
inline constexpr int kRequestLen = 8;

// CRC-16/MODBUS of all bytes given, low byte first.
std::array<std::uint8_t, 2> CalcCrc(std::span<const std::uint8_t> bytes);

struct Request {
  std::array<std::uint8_t, kRequestLen> bytes{};
  std::array<std::uint8_t, 6> txFrame{};  // bytes 0..5, what a write echo is compared with
  float reqCount = 0;                     // the caller's count/value, unconverted
  std::int16_t expectedLen = 0;           // length the reply must have
  std::array<std::uint8_t, 2> crc{};
};

// Builds a request. Refuses (nullopt) an address or count/value that does not round into
// 0..65535, and a read whose reply length would not fit the 16-bit expected length: such a
// request cannot be put on the wire as the caller meant it.
std::optional<Request> BuildRequest(std::uint8_t device, std::uint8_t code, float address,
                                    float value);

enum class Verdict {
  Accepted,
  RejectedSilently,  // wrong byte count of a read, wrong echo of a write
  WrongDevice,       // device address or function code differ: "Receive Device Num failed!"
  BadCrc,            // "CRC failed!"
};

// Judges a complete reply of exactly the expected length. For an accepted read, `values`
// receives the registers as signed 16-bit numbers; otherwise it is left untouched.
Verdict JudgeReply(std::span<const std::uint8_t> reply, std::uint8_t device, std::uint8_t code,
                   const std::array<std::uint8_t, 6>& txFrame, float reqCount,
                   std::vector<float>* values);

// The link's message for a verdict, or nullptr for a silent one.
const char* VerdictMessage(Verdict verdict);

}  // namespace kelvara
