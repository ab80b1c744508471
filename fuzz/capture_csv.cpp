// The capture CSV reader on any bytes: it never crashes.
#include <QByteArray>

#include <cstddef>
#include <cstdint>

#include "trace/capture_csv.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)kelvara::ReadCaptureCsv(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
  return 0;
}
