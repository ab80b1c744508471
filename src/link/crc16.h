#pragma once
// CRC-16/MODBUS: the only piece of the drive protocol shared between the tool and the emulator.
#include <cstddef>
#include <cstdint>
#include <span>

namespace kelvara {

// Polynomial 0xA001 (reflected 0x8005), start 0xFFFF, no final XOR; an empty input gives 0xFFFF.
std::uint16_t Crc16Modbus(std::span<const std::uint8_t> bytes);

}  // namespace kelvara
