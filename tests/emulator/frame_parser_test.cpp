/*
 * Tests FrameParser, which buffers pushed bytes and hands out requests whose CRC checks, decoded
 * into device, function, register, operand and the raw bytes. Bytes that cannot begin a valid
 * request are set aside as junk and read back with TakeJunk, and the results must be the same
 * whether the stream arrives in one push or a byte at a time.
 */
#include "emulator/frame_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_frames.h"

namespace kelvara::emulator {
namespace {

using testing::ReadRequest;
using testing::WriteRequest;
using Bytes = std::vector<std::uint8_t>;

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// Flips the low bit of byte 7, the last byte of an eight-byte request, so the CRC no longer
// matches.
Bytes WithBadCrc(Bytes frame) {
  frame[7] ^= 0x01;
  return frame;
}

TEST(FrameParserTest, DecodesTheSaveCommandExample) {
  // Register bytes 0x00 0x0C decode as 12 and operand bytes 0x00 0x01 as 1, high byte first; the
  // last two bytes are the CRC.
  const Bytes example = {0x01, 0x06, 0x00, 0x0C, 0x00, 0x01, 0x88, 0x09};
  FrameParser parser;
  parser.Push(example);
  auto request = parser.Next();
  ASSERT_TRUE(request.has_value());
  EXPECT_EQ(request->device, 1);
  EXPECT_EQ(request->function, 6);
  EXPECT_EQ(request->reg, 12);
  EXPECT_EQ(request->operand, 1);
  EXPECT_EQ(Bytes(request->raw.begin(), request->raw.end()), example);
}

TEST(FrameParserTest, DecodesHighRegisterAndOperandBytes) {
  FrameParser parser;
  parser.Push(ReadRequest(0x01CC, 0x0258));
  auto request = parser.Next();
  ASSERT_TRUE(request.has_value());
  EXPECT_EQ(request->reg, 0x01CC);
  EXPECT_EQ(request->operand, 0x0258);
}

struct StreamCase {
  std::string name;
  Bytes stream;
  bool byte_by_byte;
  std::vector<Bytes> expected_frames;
  Bytes expected_junk;
};

class FrameParserStreamTest : public ::testing::TestWithParam<StreamCase> {};

TEST_P(FrameParserStreamTest, FindsTheRequestsAndSkipsTheRest) {
  const StreamCase& c = GetParam();
  FrameParser parser;
  std::vector<Bytes> frames;
  auto drain = [&] {
    while (auto request = parser.Next()) frames.emplace_back(request->raw.begin(), request->raw.end());
  };
  if (c.byte_by_byte) {
    for (std::uint8_t b : c.stream) {
      parser.Push(b);
      drain();
    }
  } else {
    parser.Push(c.stream);
    drain();
  }
  EXPECT_EQ(frames, c.expected_frames);
  EXPECT_EQ(parser.TakeJunk(), c.expected_junk);
  // Whatever stays buffered is less than one request, so nothing decodable is left waiting.
  EXPECT_LT(parser.Pending(), kRequestSize);
}

const Bytes kRead = ReadRequest(16, 10);
const Bytes kWrite = WriteRequest(0, 1234);

// In BadCrcFrameIsSkipped all eight bad bytes end as junk as the following frame is found, but in
// OnlyBadCrc only the first byte is junked and the other seven stay pending, since nothing more
// arrives to complete a new candidate; five abandoned bytes are likewise junked once a frame
// follows, while seven bytes alone just wait.
INSTANTIATE_TEST_SUITE_P(
    Streams, FrameParserStreamTest,
    ::testing::Values(
        StreamCase{"WholeFrame", kRead, false, {kRead}, {}},
        StreamCase{"OneByteAtATime", kRead, true, {kRead}, {}},
        StreamCase{"TwoFramesBackToBack", Concat({kRead, kWrite}), false, {kRead, kWrite}, {}},
        StreamCase{"GarbageThenFrame", Concat({{0xAA, 0x55, 0x00}, kWrite}), true, {kWrite}, {0xAA, 0x55, 0x00}},
        StreamCase{"BadCrcFrameIsSkipped", Concat({WithBadCrc(kRead), kWrite}), true, {kWrite},
                   WithBadCrc(kRead)},
        StreamCase{"AbandonedPartialRequestThenFrame",
                   Concat({Bytes(kRead.begin(), kRead.begin() + 5), kWrite}), true, {kWrite},
                   Bytes(kRead.begin(), kRead.begin() + 5)},
        StreamCase{"OnlyBadCrc", WithBadCrc(kRead), false, {}, {WithBadCrc(kRead)[0]}},
        StreamCase{"IncompleteFrameWaits", Bytes(kRead.begin(), kRead.begin() + 7), true, {}, {}}),
    [](const ::testing::TestParamInfo<StreamCase>& info) { return info.param.name; });

}  // namespace
}  // namespace kelvara::emulator
