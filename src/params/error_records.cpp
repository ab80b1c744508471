#include "params/error_records.h"

#include <algorithm>

namespace kelvara {

std::vector<ErrorRecord> DecodeErrorHistory(std::span<const std::uint16_t> registers) {
  std::vector<ErrorRecord> records;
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

}  // namespace kelvara
