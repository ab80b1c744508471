#pragma once
// The drive's error history decoded as the error check window shows it: ten records numbered
// 0 to 9, record 0 (register 16) the current one, and in each the error kinds whose bit of the
// low byte is set.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace kelvara {

struct ErrorKind {
  int bit;
  const char* name;  // the window's row label
};
// The kinds the window shows, in its row order. Bit 5 and the high byte have no lamp.
inline constexpr std::array<ErrorKind, 6> kShownErrorKinds{{
    {0, "OverCurrent"},
    {1, "OverVoltage"},
    {2, "LowVoltage"},
    {3, "PhaseErr"},
    {4, "EncoderErr"},
    {6, "FollowingErr"},
}};

struct ErrorRecord {
  int number = 0;         // the window's column label, 0 = the current record
  std::uint16_t raw = 0;  // the whole register, bits without a lamp included
  QStringList errors;     // names of the shown kinds that are set, in row order
  bool Set(int bit) const { return (raw >> bit) & 1u; }
};

// Record k from registers[k] (register 16 + k); at most ten.
std::vector<ErrorRecord> DecodeErrorHistory(std::span<const std::uint16_t> registers);
// The records of a read reply of registers 16..25 (the values from byte 4 on, high byte
// first); as many as the reply holds whole.
std::vector<ErrorRecord> DecodeErrorHistoryReply(const QByteArray& reply);

}  // namespace kelvara
