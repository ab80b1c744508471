#pragma once
// Cuts the byte stream from the tool into 8-byte requests.
//
// The tool sends a request one byte at a time with about 1 ms between bytes, so the Modbus
// rule of 3.5 characters of silence cannot separate frames. A frame is therefore any 8
// consecutive bytes whose CRC is right; when the first 8 bytes held do not check, the oldest
// byte is discarded as junk and the test is repeated one byte later. That also recovers from
// a partial request the tool abandoned.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kelvara::emulator {

constexpr std::size_t kRequestSize = 8;
constexpr std::uint8_t kFunctionRead = 3;
constexpr std::uint8_t kFunctionWrite = 6;

struct Request {
  std::uint8_t device = 0;
  std::uint8_t function = 0;
  std::uint16_t reg = 0;
  // The register count of a read, the value of a write.
  std::uint16_t operand = 0;
  std::array<std::uint8_t, kRequestSize> raw{};
};

// True when bytes 6 and 7 hold the CRC of bytes 0..5 (low byte first).
bool HasValidCrc(std::span<const std::uint8_t, kRequestSize> frame);

class FrameParser {
 public:
  void Push(std::span<const std::uint8_t> bytes);
  void Push(std::uint8_t byte);

  // The next complete request, or nothing until more bytes arrive.
  std::optional<Request> Next();

  // Bytes discarded while resynchronising since the last call.
  std::vector<std::uint8_t> TakeJunk();
  bool HasJunk() const { return !junk_.empty(); }

  // Bytes held that may still start a frame.
  std::size_t Pending() const { return buffer_.size(); }

 private:
  std::vector<std::uint8_t> buffer_;
  std::vector<std::uint8_t> junk_;
};

}  // namespace kelvara::emulator
