// The emulator's state file reader on any text; what it accepts writes back to the same values.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "emulator/state_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kelvara::emulator;
  const StateParse parse = ParseState(std::string(reinterpret_cast<const char*>(data), size));
  if (!parse.error.empty()) {
    if (!parse.values.empty()) std::abort();  // a rejected file loads nothing
    return 0;
  }
  const StateParse again = ParseState(FormatState(parse.values));
  if (!again.error.empty() || again.values != parse.values) std::abort();
  return 0;
}
