#pragma once
// Requests as the tool sends them, built independently of the emulator's own code.
#include <cstdint>
#include <vector>

#include "link/crc16.h"

namespace kelvara::emulator::testing {

inline std::vector<std::uint8_t> RequestBytes(std::uint8_t device, std::uint8_t function, std::uint16_t reg,
                                              std::uint16_t operand) {
  std::vector<std::uint8_t> frame = {device,
                                     function,
                                     static_cast<std::uint8_t>(reg >> 8),
                                     static_cast<std::uint8_t>(reg & 0xFF),
                                     static_cast<std::uint8_t>(operand >> 8),
                                     static_cast<std::uint8_t>(operand & 0xFF)};
  const std::uint16_t crc = Crc16Modbus(frame);
  frame.push_back(static_cast<std::uint8_t>(crc & 0xFF));
  frame.push_back(static_cast<std::uint8_t>(crc >> 8));
  return frame;
}

inline std::vector<std::uint8_t> ReadRequest(std::uint16_t reg, std::uint16_t count) {
  return RequestBytes(1, 3, reg, count);
}

inline std::vector<std::uint8_t> WriteRequest(std::uint16_t reg, std::uint16_t value) {
  return RequestBytes(1, 6, reg, value);
}

// True when a reply ends in the CRC of the rest, low byte first.
inline bool CrcChecks(const std::vector<std::uint8_t>& reply) {
  if (reply.size() < 3) return false;
  const std::uint16_t crc = Crc16Modbus(std::span<const std::uint8_t>(reply.data(), reply.size() - 2));
  return reply[reply.size() - 2] == (crc & 0xFF) && reply[reply.size() - 1] == (crc >> 8);
}

}  // namespace kelvara::emulator::testing
