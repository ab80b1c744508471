/*
 * Accumulates received bytes and scans them for the first 8-byte window whose Modbus CRC checks,
 * then decodes that window into a Request. Bytes skipped before the window, or left behind when no
 * window checks, move to a junk buffer that TakeJunk hands out and empties. Push and Next can
 * interleave. Next returns one frame per call, so it must be called repeatedly to drain several
 * frames already held.
 */
#include "emulator/frame_parser.h"

#include <algorithm>

#include "link/crc16.h"

namespace kelvara::emulator {

bool HasValidCrc(std::span<const std::uint8_t, kRequestSize> frame) {
  // A CRC of 0x1234 must appear as frame[6] = 0x34 and frame[7] = 0x12.
  const std::uint16_t crc = Crc16Modbus(frame.first(6));
  return frame[6] == (crc & 0xFF) && frame[7] == (crc >> 8);
}

void FrameParser::Push(std::span<const std::uint8_t> bytes) {
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

void FrameParser::Push(std::uint8_t byte) { buffer_.push_back(byte); }

std::optional<Request> FrameParser::Next() {
  std::size_t start = 0;
  while (buffer_.size() - start >= kRequestSize) {
    std::span<const std::uint8_t, kRequestSize> frame(buffer_.data() + start, kRequestSize);
    if (HasValidCrc(frame)) {
      Request request;
      std::copy(frame.begin(), frame.end(), request.raw.begin());
      request.device = frame[0];
      request.function = frame[1];
      // The register and the operand travel high byte first, unlike the CRC.
      request.reg = static_cast<std::uint16_t>((frame[2] << 8) | frame[3]);
      request.operand = static_cast<std::uint16_t>((frame[4] << 8) | frame[5]);
      junk_.insert(junk_.end(), buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start));
      buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start + kRequestSize));
      return request;
    }
    ++start;
  }
  // When no window checks, every start position tried is junk, and the last seven bytes or fewer
  // remain because they may still begin a frame. For example, with 10 bytes held and no match,
  // bytes 0 to 2 go to junk and 7 stay.
  junk_.insert(junk_.end(), buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start));
  buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start));
  return std::nullopt;
}

std::vector<std::uint8_t> FrameParser::TakeJunk() {
  std::vector<std::uint8_t> out;
  out.swap(junk_);
  return out;
}

}  // namespace kelvara::emulator
