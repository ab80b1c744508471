#pragma once
// The drive's replies, byte for byte.
//
// A read reply is: device, 3, byte count high, byte count low, the registers high byte first,
// CRC low, CRC high. The byte count takes two bytes on this drive (standard Modbus uses one),
// so n registers make 2n + 6 bytes. A write is answered by echoing the request.
#include <cstdint>
#include <span>
#include <vector>

#include "emulator/frame_parser.h"

namespace kelvara::emulator {

std::vector<std::uint8_t> BuildReadReply(std::uint8_t device, std::span<const std::uint16_t> registers);
std::vector<std::uint8_t> BuildWriteEcho(const Request& request);

// Appends the CRC of everything before it, low byte first.
void AppendCrc(std::vector<std::uint8_t>& frame);
// Rewrites the last two bytes with the CRC of the rest, after the body was changed.
void ResealCrc(std::vector<std::uint8_t>& frame);

}  // namespace kelvara::emulator
