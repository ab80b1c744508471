// Cutting a captured trace into channels, with any channel selection, count and length, on
// values as the drive's reply delivers them (signed 16-bit numbers).
// Input: channels on (2 bytes, one bit each), channels left (2), samples per channel (2), then
// the values, 2 bytes each.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "trace/split_trace.h"
#include "trace/trace_state.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 6) return 0;
  kelvara::TraceState trace;
  trace.SetStartupValues();
  const unsigned mask = (data[0] << 8) | data[1];
  for (std::size_t c = 0; c < trace.ChannelOn.size(); ++c) {
    trace.ChannelOn[c] = (mask >> c) & 1 ? kelvara::kTrue : kelvara::kFalse;
  }
  auto channelsLeft = static_cast<std::int16_t>((data[2] << 8) | data[3]);
  const auto n = static_cast<std::int16_t>((data[4] << 8) | data[5]);
  std::vector<float> buffer;
  for (std::size_t i = 6; i + 1 < size; i += 2) {
    buffer.push_back(static_cast<float>(static_cast<std::int16_t>((data[i] << 8) | data[i + 1])));
  }
  kelvara::SplitTrace(trace, buffer, channelsLeft, n);
  return 0;
}
