/*
 * Computes the CRC-16/MODBUS checksum one bit at a time, using the right-shifting (reflected)
 * form.
 */
#include "link/crc16.h"

namespace kelvara {

std::uint16_t Crc16Modbus(std::span<const std::uint8_t> bytes) {
  std::uint16_t reg = 0xFFFF;
  for (std::uint8_t b : bytes) {
    reg ^= b;
    for (int i = 0; i < 8; ++i) {
      // A set low bit means the polynomial divides in here, so it is XORed in after the shift.
      if (reg & 1u) {
        reg = static_cast<std::uint16_t>((reg >> 1) ^ 0xA001u);
      } else {
        reg = static_cast<std::uint16_t>(reg >> 1);
      }
    }
  }
  return reg;
}

}  // namespace kelvara
