// The parameter file reader on any bytes; a set it accepts writes back to a file that reads
// as the same set.
#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "params/parameter_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const kelvara::ParameterFileResult result = kelvara::ReadParameterFile(bytes);
  if (!result.set) return 0;
  const kelvara::ParameterFileResult again = kelvara::ReadParameterFile(kelvara::ParameterFileText(*result.set));
  if (!again.set || again.set->entries().size() != result.set->entries().size()) std::abort();
  for (std::size_t i = 0; i < result.set->entries().size(); ++i) {
    if (again.set->entries()[i].id != result.set->entries()[i].id ||
        again.set->entries()[i].raw != result.set->entries()[i].raw) {
      std::abort();
    }
  }
  return 0;
}
