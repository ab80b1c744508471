// The emulator's request parser on any byte stream: requests are found, junk is skipped, and
// nothing is held without bound.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "emulator/frame_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kelvara::emulator::FrameParser parser;
  // The first byte splits the stream into reads of different sizes, as the pty delivers them.
  const std::size_t chunk = size > 0 ? (data[0] % 16) + 1 : 1;
  for (std::size_t at = size > 0 ? 1 : 0; at < size; at += chunk) {
    const std::size_t n = at + chunk <= size ? chunk : size - at;
    parser.Push(std::span<const std::uint8_t>(data + at, n));
    while (auto request = parser.Next()) {
      if (!kelvara::emulator::HasValidCrc(request->raw)) std::abort();
    }
    if (parser.Pending() >= 2 * kelvara::emulator::kRequestSize) std::abort();
    (void)parser.TakeJunk();
  }
  return 0;
}
