// The emulator's protocol server and the drive behind it, driven by a fuzzed tool: mostly
// well-formed requests (the CRC is added here, or the fuzzer would rarely get past it), with
// junk bytes, stores that fail, and time passing between them.
//
// Input, repeated: an operation byte, then 6 request bytes (device, function, register,
// operand). Operation bits: 0-1 time to pass (0, 1 ms, 30 ms, 400 ms), 2 send junk instead of
// the CRC, 3 the store fails, 4 split the request into single bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "emulator/clock.h"
#include "emulator/drive.h"
#include "emulator/faults.h"
#include "emulator/protocol_server.h"
#include "emulator/register_file.h"
#include "emulator/request_log.h"
#include "link/crc16.h"

using namespace kelvara::emulator;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Drive drive;
  RegisterFile registers(drive);
  FaultSpecs specs;
  FaultPlan faults(specs, 1);
  RequestLog log("", 0, nullptr);
  bool storeFails = false;
  ServerConfig config;
  ProtocolServer server(config, registers, faults, log,
                        {[] { return Nanos{286'458}; },  // 11 bits at 38400 baud
                         [&storeFails] { return storeFails ? std::string("disk full") : std::string(); }});
  constexpr Nanos kSteps[] = {0, kNanosPerMs, 30 * kNanosPerMs, 400 * kNanosPerMs};
  Nanos now = 0;
  for (std::size_t at = 0; at + 7 <= size; at += 7) {
    const std::uint8_t op = data[at];
    now += kSteps[op & 3];
    drive.AdvanceTo(static_cast<std::uint64_t>(now / kTickNanos));
    (void)drive.TakeEvents();
    (void)server.TakeOutput(now);
    storeFails = (op & 8) != 0;
    std::vector<std::uint8_t> frame(data + at + 1, data + at + 7);
    const std::uint16_t crc = kelvara::Crc16Modbus(frame);
    frame.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    frame.push_back(static_cast<std::uint8_t>(crc >> 8));
    if (op & 4) frame.back() ^= 0x5A;
    if (op & 16) {
      for (std::uint8_t byte : frame) server.OnInput(std::span<const std::uint8_t>(&byte, 1), now);
    } else {
      server.OnInput(frame, now);
    }
  }
  // Let every queued reply go out.
  for (int i = 0; i < 8; ++i) {
    now += 400 * kNanosPerMs;
    (void)server.TakeOutput(now);
  }
  return 0;
}
