// The link's judge of a reply and its value decoding, fed replies from a hostile line.
// Input: function code, register address (2 bytes), count or value (2 bytes), then the reply.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "link/frame.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 5) return 0;
  const std::uint8_t code = (data[0] & 1) ? kelvara::kFnWrite : kelvara::kFnRead;
  const float address = static_cast<float>((data[1] << 8) | data[2]);
  const float operand = static_cast<float>((data[3] << 8) | data[4]);
  const auto request = kelvara::BuildRequest(kelvara::kDeviceAddress, code, address, operand);
  if (!request) return 0;
  const std::span<const std::uint8_t> reply(data + 5, size - 5);
  std::vector<float> values;
  const kelvara::Verdict verdict =
      kelvara::JudgeReply(reply, kelvara::kDeviceAddress, code, request->txFrame, request->reqCount, &values);
  (void)kelvara::VerdictMessage(verdict);
  // An accepted read holds exactly the registers asked for, each a signed 16-bit number.
  if (verdict == kelvara::Verdict::Accepted && code == kelvara::kFnRead) {
    if (values.size() != static_cast<std::size_t>(operand)) std::abort();
    for (float v : values) {
      if (v < -32768.0f || v > 32767.0f || v != static_cast<float>(static_cast<int>(v))) std::abort();
    }
  }
  return 0;
}
