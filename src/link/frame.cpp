/*
 * Builds request frames and judges replies for the drive's protocol. BuildRequest rounds the
 * caller's reals, packs the device, the code, the big-endian address and value and a
 * low-byte-first CRC, and records what the reply must look like. JudgeReply later takes those
 * recorded pieces (txFrame, reqCount) back to check a reply. VerdictMessage turns a verdict into
 * the link's text.
 */
#include "link/frame.h"

#include <algorithm>
#include <limits>

#include "link/crc16.h"

namespace kelvara {

// Splits the 16-bit checksum low byte first: a CRC of 0x1234 becomes {0x34, 0x12}.
std::array<std::uint8_t, 2> CalcCrc(std::span<const std::uint8_t> bytes) {
  const std::uint16_t crc = Crc16Modbus(bytes);
  return {static_cast<std::uint8_t>(crc & 0xFF), static_cast<std::uint8_t>(crc >> 8)};
}

std::optional<Request> BuildRequest(std::uint8_t device, std::uint8_t code, float address,
                                    float value) {
  // An empty rounding result, or any number outside 0..65535, refuses the whole request before any
  // byte is written.
  const auto addr = RoundHalfEven(address);
  const auto val = RoundHalfEven(value);
  if (!addr || !val || *addr < 0 || *addr > 65535 || *val < 0 || *val > 65535) {
    return std::nullopt;
  }
  std::int32_t expected = kRequestLen;
  // A read's reply is 2 bytes per register plus 6 of header and checksum, e.g. a count of 10
  // expects 26 bytes; a count of 2.25 gives 10.5, which rounds half-even to 10.
  if (code == kFnRead) {
    // Done in reals and rounded, as the caller's count may be fractional.
    const auto len = RoundHalfEven(2.0 * static_cast<double>(value) + 6.0);
    if (!len || *len > std::numeric_limits<std::int16_t>::max()) return std::nullopt;
    expected = *len;
  }
  Request r;
  r.bytes[0] = device;
  r.bytes[1] = code;
  // Big-endian: address 300 becomes bytes 1 and 44.
  r.bytes[2] = static_cast<std::uint8_t>(*addr / 256);
  r.bytes[3] = static_cast<std::uint8_t>(*addr % 256);
  r.bytes[4] = static_cast<std::uint8_t>(*val / 256);
  r.bytes[5] = static_cast<std::uint8_t>(*val % 256);
  // Copied before the CRC goes in, so a write's echo is compared on header, address and value
  // only.
  for (int i = 0; i < 6; ++i) r.txFrame[i] = r.bytes[i];
  // Kept as given, not rounded, because JudgeReply compares the reply's byte count with twice this
  // real.
  r.reqCount = value;
  r.crc = CalcCrc(std::span<const std::uint8_t>(r.bytes.data(), 6));
  r.bytes[6] = r.crc[0];
  r.bytes[7] = r.crc[1];
  // Fits 16 bits: reads were checked against the int16 maximum above, and writes stay at 8.
  r.expectedLen = static_cast<std::int16_t>(expected);
  return r;
}

Verdict JudgeReply(std::span<const std::uint8_t> reply, std::uint8_t device, std::uint8_t code,
                   const std::array<std::uint8_t, 6>& txFrame, float reqCount,
                   std::vector<float>* values) {
  const std::size_t len = reply.size();
  // Order matters: a reply of 0 or 1 bytes, or one from another device or function, is WrongDevice
  // before its length or CRC is looked at.
  if (len < 2 || reply[0] != device || reply[1] != code) return Verdict::WrongDevice;
  if (len < 4) return Verdict::BadCrc;
  // The checksum covers everything but the last two bytes, which must hold it low byte first.
  const auto crc = CalcCrc(reply.first(len - 2));
  if (crc[0] != reply[len - 2] || crc[1] != reply[len - 1]) return Verdict::BadCrc;
  if (code == kFnRead) {
    // Header and checksum alone take 6 bytes; anything shorter carries no byte count.
    if (len < 6) return Verdict::RejectedSilently;
    // Big-endian count in bytes 2..3: 00 04 means 4 bytes, so 2 registers and a reply of exactly
    // 10 bytes.
    const unsigned byteCount = 256u * reply[2] + reply[3];
    if (static_cast<double>(byteCount) != 2.0 * static_cast<double>(reqCount)) {
      return Verdict::RejectedSilently;
    }
    // A reply of any other length than its count says (2n + 6 bytes) cannot be the answer,
    // even with a good checksum: it would hand the caller fewer registers than it asked for.
    if (len != static_cast<std::size_t>(byteCount) + 6) return Verdict::RejectedSilently;
    const std::size_t n = byteCount / 2;
    std::vector<float> decoded(n);
    for (std::size_t i = 0; i < n; ++i) {
      int v = 256 * reply[4 + 2 * i] + reply[5 + 2 * i];
      // Registers are signed: 0xFFFF reads as 65535 and becomes -1.
      if (v > 32767) v -= 65536;
      decoded[i] = static_cast<float>(v);
    }
    // Written only on acceptance, so a rejected reply leaves the caller's vector as it was.
    if (values) *values = std::move(decoded);
    return Verdict::Accepted;
  }
  // A write's reply must echo the request's address and value in bytes 2..5; device and code were
  // already checked above.
  if (len < 6) return Verdict::RejectedSilently;
  for (int i = 2; i < 6; ++i) {
    if (reply[i] != txFrame[i]) return Verdict::RejectedSilently;
  }
  return Verdict::Accepted;
}

// Accepted and RejectedSilently fall to the default and give nullptr, so the link shows no message
// for them.
const char* VerdictMessage(Verdict verdict) {
  switch (verdict) {
    case Verdict::WrongDevice:
      return "Receive Device Num failed!";
    case Verdict::BadCrc:
      return "CRC failed!";
    default:
      return nullptr;
  }
}

}  // namespace kelvara
