#pragma once
// Bytes as the request log shows them: upper-case hex pairs separated by single spaces.
#include <cstdint>
#include <span>
#include <string>

namespace kelvara::emulator {

std::string HexBytes(std::span<const std::uint8_t> bytes);

}  // namespace kelvara::emulator
