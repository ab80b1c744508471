/*
 * Builds the reply frames from register values or the request, sealing each one with a Modbus
 * CRC-16 via AppendCrc; ResealCrc recomputes it after a body has been altered.
 */
#include "emulator/reply_builder.h"

#include <cassert>

#include "link/crc16.h"

namespace kelvara::emulator {

void AppendCrc(std::vector<std::uint8_t>& frame) {
  const std::uint16_t crc = Crc16Modbus(frame);
  frame.push_back(static_cast<std::uint8_t>(crc & 0xFF));
  frame.push_back(static_cast<std::uint8_t>(crc >> 8));
}

void ResealCrc(std::vector<std::uint8_t>& frame) {
  // assert is only active in builds without NDEBUG.
  assert(frame.size() >= 2);
  frame.resize(frame.size() - 2);
  AppendCrc(frame);
}

std::vector<std::uint8_t> BuildReadReply(std::uint8_t device, std::span<const std::uint16_t> registers) {
  const std::size_t byte_count = registers.size() * 2;
  std::vector<std::uint8_t> reply;
  // The 6 extra bytes are device, function, two count bytes and two CRC bytes.
  reply.reserve(byte_count + 6);
  reply.push_back(device);
  reply.push_back(kFunctionRead);
  // For 3 registers the count is 6, sent as 00 06.
  reply.push_back(static_cast<std::uint8_t>(byte_count >> 8));
  reply.push_back(static_cast<std::uint8_t>(byte_count & 0xFF));
  for (std::uint16_t value : registers) {
    reply.push_back(static_cast<std::uint8_t>(value >> 8));
    reply.push_back(static_cast<std::uint8_t>(value & 0xFF));
  }
  AppendCrc(reply);
  return reply;
}

std::vector<std::uint8_t> BuildWriteEcho(const Request& request) {
  // The request's raw bytes, CRC included, are copied unchanged.
  return {request.raw.begin(), request.raw.end()};
}

}  // namespace kelvara::emulator
