/*
 * Checks the frame codec apart from any port: CalcCrc on fixed inputs, BuildRequest's wire bytes,
 * rounding and range refusals, and JudgeReply's verdicts on replies judged against a built
 * request. Replies come from the ReadReply and WithCrc helpers and are then altered byte by byte.
 * Each rejection test checks that the values vector, primed with 42, is left as it was; only an
 * accepted read replaces it.
 */
#include "link/frame.h"

#include <gtest/gtest.h>

#include "support/frames.h"

namespace kelvara {
namespace {

using test::Bytes;
using test::Hex;
using test::ReadReply;
using test::WithCrc;

// Views the QByteArray's bytes as the unsigned span that CalcCrc and JudgeReply take.
std::span<const std::uint8_t> Span(const QByteArray& b) {
  return {reinterpret_cast<const std::uint8_t*>(b.constData()), static_cast<std::size_t>(b.size())};
}

// Every request here is 8 bytes: device, code, two address bytes, two value bytes and two checksum
// bytes, as the hex strings below show.
QByteArray Wire(const Request& r) {
  return QByteArray(reinterpret_cast<const char*>(r.bytes.data()), 8);
}

TEST(Crc, PublishedCheckValueAndEmptyInput) {
  const QByteArray digits("123456789");
  const auto crc = CalcCrc(Span(digits));
  EXPECT_EQ(crc[0], 0x37);
  EXPECT_EQ(crc[1], 0x4B);
  const auto empty = CalcCrc({});
  EXPECT_EQ(empty[0], 0xFF);
  EXPECT_EQ(empty[1], 0xFF);
}

struct RequestCase {
  std::uint8_t code;
  float address, value;
  const char* wire;
  int expectedLen;
};

void PrintTo(const RequestCase& c, std::ostream* os) { *os << c.wire; }

class RequestBuild : public ::testing::TestWithParam<RequestCase> {};

TEST_P(RequestBuild, WireBytesAndExpectedLength) {
  const auto& c = GetParam();
  const auto r = BuildRequest(1, c.code, c.address, c.value);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(Hex(Wire(*r)), QString::fromLatin1(c.wire));
  EXPECT_EQ(r->expectedLen, c.expectedLen);
  // reqCount holds the value before rounding, so the 2.5 case expects 2.5 here while the wire
  // carries 2.
  EXPECT_EQ(r->reqCount, c.value);
}

// expectedLen is the reply length: 8 for a write's echo, and for a read 4 header bytes, 2 per
// register and 2 checksum bytes, so 10 registers give 26 and 600 give 1206.
INSTANTIATE_TEST_SUITE_P(
    Frames, RequestBuild,
    ::testing::Values(RequestCase{3, 16, 10, "01 03 00 10 00 0A C4 08", 26},
                      RequestCase{6, 12, 1, "01 06 00 0C 00 01 88 09", 8},
                      // ties go to the even integer
                      RequestCase{6, 12, 2.5f, "01 06 00 0C 00 02 C8 08", 8},
                      RequestCase{6, 12, 3.5f, "01 06 00 0C 00 04 48 0A", 8},
                      RequestCase{3, 20, 600, "01 03 00 14 02 58 05 54", 1206},
                      RequestCase{6, 24, 65535, "01 06 00 18 FF FF 08 7D", 8}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(RequestBuildRefusal, ValuesThatDoNotRoundIntoSixteenBitsAreRefused) {
  for (float bad : {-1.0f, 65535.6f, 70000.0f, std::numeric_limits<float>::quiet_NaN(),
                    std::numeric_limits<float>::infinity()}) {
    // Each bad number is refused both as value and as address; 65535.6 rounds to 65536, one past
    // the 16-bit range.
    EXPECT_FALSE(BuildRequest(1, 6, 12, bad).has_value()) << bad;
    EXPECT_FALSE(BuildRequest(1, 6, bad, 1).has_value()) << bad;
  }
  // -0.4 rounds to 0 and 65535.4 to 65535: both sendable.
  EXPECT_TRUE(BuildRequest(1, 6, 12, -0.4f).has_value());
  EXPECT_TRUE(BuildRequest(1, 6, 12, 65535.4f).has_value());
  // A read whose reply could not be counted in 16 bits.
  EXPECT_FALSE(BuildRequest(1, 3, 0, 20000).has_value());
}

struct JudgeFixture {
  Request request;
  // Starts as 42 so that any write by JudgeReply shows.
  std::vector<float> values{42.0f};
  Verdict Judge(const QByteArray& reply) {
    // The expected function code is taken from the built request's second byte.
    return JudgeReply(Span(reply), 1, request.bytes[1], request.txFrame, request.reqCount, &values);
  }
};

TEST(JudgeReply, ReadRepliesDecodeSignedRegistersHighByteFirst) {
  JudgeFixture f{*BuildRequest(1, 3, 16, 4)};
  // Each register is two bytes read as signed, high byte first: 0x0102 is 1*256+2 = 258, and
  // 0xFFFF is -1.
  EXPECT_EQ(f.Judge(ReadReply({0xFFFF, 0x8000, 0x7FFF, 0x0102})), Verdict::Accepted);
  EXPECT_EQ(f.values, (std::vector<float>{-1, -32768, 32767, 258}));
}

TEST(JudgeReply, RejectionsInTheirOrderLeaveValuesUntouched) {
  JudgeFixture f{*BuildRequest(1, 3, 16, 10)};
  const std::vector<int> ten(10, 5);

  QByteArray otherDevice = ReadReply(ten, 2);
  otherDevice[otherDevice.size() - 1] = static_cast<char>(otherDevice.back() ^ 0xFF);  // bad CRC too
  EXPECT_EQ(f.Judge(otherDevice), Verdict::WrongDevice) << "device is checked before the CRC";

  QByteArray wrongCode = ReadReply(ten);
  // A changed function code is also reported as WrongDevice, not as a verdict of its own.
  wrongCode[1] = 6;
  EXPECT_EQ(f.Judge(WithCrc(wrongCode.left(wrongCode.size() - 2))), Verdict::WrongDevice);

  QByteArray badCrc = ReadReply(ten);
  badCrc[5] = static_cast<char>(badCrc[5] ^ 1);
  EXPECT_EQ(f.Judge(badCrc), Verdict::BadCrc);

  // A byte count of 10 for 10 registers (20 expected), and one with the high bit set.
  QByteArray body = ReadReply(ten).left(24);
  // Bytes 2 and 3 carry the byte count, high byte first.
  body[2] = 0x00;
  body[3] = 0x0A;
  EXPECT_EQ(f.Judge(WithCrc(body)), Verdict::RejectedSilently);
  // 0x8014 keeps the right low byte, 20, so only the set high bit makes the count wrong.
  body[2] = static_cast<char>(0x80);
  body[3] = 0x14;
  EXPECT_EQ(f.Judge(WithCrc(body)), Verdict::RejectedSilently);

  EXPECT_EQ(f.values, std::vector<float>{42.0f});
}

TEST(JudgeReply, WriteRepliesMustEchoTheRequest) {
  JudgeFixture f{*BuildRequest(1, 6, 12, 1)};
  EXPECT_EQ(f.Judge(Wire(f.request)), Verdict::Accepted);
  EXPECT_EQ(f.Judge(WithCrc(Bytes({1, 6, 0, 12, 0, 2}))), Verdict::RejectedSilently);
  EXPECT_EQ(f.Judge(WithCrc(Bytes({1, 6, 0, 13, 0, 1}))), Verdict::RejectedSilently);
  EXPECT_EQ(f.values, std::vector<float>{42.0f}) << "a write never touches the values";
}

// Four or five bytes with a good checksum have no room for a byte count and registers; even
// when the checksum bytes happen to read as the right count, nothing is decoded from them.
TEST(JudgeReply, ReadRepliesShorterThanHeaderAndChecksumAreRejected) {
  for (const QByteArray& body : {Bytes({1, 3}), Bytes({1, 3, 0x40})}) {
    const QByteArray reply = WithCrc(body);
    const auto* b = reinterpret_cast<const std::uint8_t*>(reply.constData());
    // In these short replies bytes 2 and 3 are checksum bytes; half the count they spell is passed
    // as the requested count, so that the count agrees and only the length can refuse the frame.
    const unsigned count = 256u * b[2] + b[3];
    std::vector<float> values{42.0f};
    const auto request = *BuildRequest(1, 3, 16, 1);
    EXPECT_EQ(JudgeReply(Span(reply), 1, 3, request.txFrame, static_cast<float>(count) / 2.0f,
                         &values),
              Verdict::RejectedSilently)
        << reply.size() << " bytes";
    EXPECT_EQ(values, std::vector<float>{42.0f});
  }
}

// A good checksum over a frame whose length disagrees with its byte count (found by fuzzing:
// 8 registers accepted for a read of 10).
TEST(JudgeReply, ReadRepliesOfAnotherLengthThanTheirCountAreRejected) {
  JudgeFixture f{*BuildRequest(1, 3, 16, 10)};
  const QByteArray full = ReadReply(std::vector<int>(10, 5));
  const QByteArray body = full.left(full.size() - 2);
  // One frame drops the last two registers but keeps its count of 20; the other appends one more
  // register. Both get fresh checksums.
  for (const QByteArray& reply : {WithCrc(body.left(body.size() - 4)), WithCrc(body + Bytes({0, 7}))}) {
    EXPECT_EQ(f.Judge(reply), Verdict::RejectedSilently) << reply.size() << " bytes";
  }
  EXPECT_EQ(f.values, std::vector<float>{42.0f});
  EXPECT_EQ(f.Judge(full), Verdict::Accepted);
  EXPECT_EQ(f.values.size(), 10u);
}

TEST(VerdictMessage, OnlyDeviceAndCrcFailuresSpeak) {
  EXPECT_STREQ(VerdictMessage(Verdict::WrongDevice), "Receive Device Num failed!");
  EXPECT_STREQ(VerdictMessage(Verdict::BadCrc), "CRC failed!");
  EXPECT_EQ(VerdictMessage(Verdict::RejectedSilently), nullptr);
  EXPECT_EQ(VerdictMessage(Verdict::Accepted), nullptr);
}

}  // namespace
}  // namespace kelvara
