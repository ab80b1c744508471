/*
 * Decodes error-history register values into numbered records for the error check window.
 * DecodeErrorHistoryReply takes the high-byte-first values out of a reply and passes them to
 * DecodeErrorHistory, which names the shown kinds set in each record.
 */
#include "params/error_records.h"

#include <algorithm>

namespace kelvara {

std::vector<ErrorRecord> DecodeErrorHistory(std::span<const std::uint16_t> registers) {
  std::vector<ErrorRecord> records;
  // Registers beyond the tenth are ignored.
  const std::size_t count = std::min<std::size_t>(registers.size(), 10);
  for (std::size_t k = 0; k < count; ++k) {
    ErrorRecord r;
    r.number = static_cast<int>(k);
    r.raw = registers[k];
    for (const ErrorKind& kind : kShownErrorKinds) {
      if (r.Set(kind.bit)) r.errors << QString::fromLatin1(kind.name);
    }
    records.push_back(r);
  }
  return records;
}

std::vector<ErrorRecord> DecodeErrorHistoryReply(const QByteArray& reply) {
  std::vector<std::uint16_t> registers;
  // The condition at + 1 < size keeps only whole pairs: a 9-byte reply gives two records, and its
  // last byte is dropped.
  for (qsizetype at = 4; at + 1 < reply.size() && registers.size() < 10; at += 2) {
    registers.push_back(static_cast<std::uint16_t>(256 * static_cast<quint8>(reply[at]) +
                                                   static_cast<quint8>(reply[at + 1])));
  }
  return DecodeErrorHistory(registers);
}

}  // namespace kelvara
