/*
 * Checks the frames the emulator sends. BuildReadReply produces device, function, a two-byte byte
 * count, big-endian register data and a CRC in the last two bytes. BuildWriteEcho returns the
 * request frame held in Request::raw. ResealCrc recomputes the CRC after a byte has been changed.
 */
#include "emulator/reply_builder.h"

#include <gtest/gtest.h>

#include <vector>

#include "test_frames.h"

namespace kelvara::emulator {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::CrcChecks;

TEST(ReplyBuilderTest, OneRegisterReadMatchesTheDriveByteForByte) {
  const std::vector<std::uint16_t> kp = {2000};
  EXPECT_EQ(BuildReadReply(1, kp), (Bytes{0x01, 0x03, 0x00, 0x02, 0x07, 0xD0, 0xE7, 0xA6}));
}

TEST(ReplyBuilderTest, ByteCountTakesTwoBytes) {
  struct Case {
    std::size_t registers;
    std::size_t reply_size;
    std::uint8_t count_high;
    std::uint8_t count_low;
  };
  // The size is 2n + 6: for example, 200 registers give a count of 400 = 0x0190 and 406 bytes; 600
  // give 1200 = 0x04B0 and 1206 bytes.
  for (const Case& c : {Case{1, 8, 0x00, 0x02}, Case{10, 26, 0x00, 0x14}, Case{200, 406, 0x01, 0x90},
                        Case{600, 1206, 0x04, 0xB0}}) {
    SCOPED_TRACE(c.registers);
    const std::vector<std::uint16_t> values(c.registers, 0x1234);
    const Bytes reply = BuildReadReply(1, values);
    ASSERT_EQ(reply.size(), c.reply_size);
    EXPECT_EQ(reply[0], 0x01);
    EXPECT_EQ(reply[1], 0x03);
    EXPECT_EQ(reply[2], c.count_high);
    EXPECT_EQ(reply[3], c.count_low);
    EXPECT_EQ(reply[4], 0x12);  // first register, high byte first
    EXPECT_EQ(reply[5], 0x34);
    EXPECT_TRUE(CrcChecks(reply));
  }
}

TEST(ReplyBuilderTest, SignedSamplesAreTwosComplementHighByteFirst) {
  const std::vector<std::int16_t> samples = {-1, -2, -32768, 32767, 0};
  std::vector<std::uint16_t> registers;
  for (std::int16_t s : samples) registers.push_back(static_cast<std::uint16_t>(s));
  const Bytes reply = BuildReadReply(1, registers);
  // Skips the 4 header and count bytes and the 2 CRC bytes to keep only the data.
  const Bytes data(reply.begin() + 4, reply.end() - 2);
  // Two's complement: -1 becomes FF FF, and -32768 becomes 80 00.
  EXPECT_EQ(data, (Bytes{0xFF, 0xFF, 0xFF, 0xFE, 0x80, 0x00, 0x7F, 0xFF, 0x00, 0x00}));
}

TEST(ReplyBuilderTest, WriteIsEchoedExactly) {
  const Bytes request = testing::WriteRequest(12, 1);
  Request parsed;
  // Request::raw receives the 8 request bytes as they were received.
  std::copy(request.begin(), request.end(), parsed.raw.begin());
  EXPECT_EQ(BuildWriteEcho(parsed), request);
}

TEST(ReplyBuilderTest, ResealAfterChangingTheDeviceGivesAValidFrame) {
  const std::vector<std::uint16_t> values = {7, 8};
  Bytes reply = BuildReadReply(1, values);
  reply[0] = 2;
  EXPECT_FALSE(CrcChecks(reply));
  // Recomputes the CRC over all bytes except the last two; the size stays 2·2 + 6 = 10.
  ResealCrc(reply);
  EXPECT_TRUE(CrcChecks(reply));
  EXPECT_EQ(reply.size(), 10u);
}

}  // namespace
}  // namespace kelvara::emulator
