#pragma once
// The number the register watch shows for one pair of registers.
#include <QByteArray>

#include <cstdint>

namespace kelvara {

// The four data bytes of a two-register read reply (bytes 4..7) as one signed 32-bit number:
// the first register is the high word, the second the low word, each high byte first. The
// drive keeps its 32-bit internal values this way (position, following error), and a
// negative value reads as negative.
inline std::int32_t WatchValue(const QByteArray& reply) {
  if (reply.size() < 8) return 0;
  const auto byte = [&](int i) { return static_cast<std::uint32_t>(static_cast<std::uint8_t>(reply[i])); };
  const std::uint32_t word = byte(4) << 24 | byte(5) << 16 | byte(6) << 8 | byte(7);
  return static_cast<std::int32_t>(word);
}

}  // namespace kelvara
