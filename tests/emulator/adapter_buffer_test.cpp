#include "emulator/adapter_buffer.h"

#include <gtest/gtest.h>

#include <termios.h>

#include "emulator/pty.h"

namespace kelvara::emulator {
namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr Nanos kMs = kNanosPerMs;

TEST(AdapterBufferTest, WithoutLatencyEveryByteGoesOnAtOnce) {
  AdapterBuffer adapter;
  adapter.Arrive({1, 2}, 5);
  EXPECT_EQ(adapter.NextDue(), Nanos{0});
  EXPECT_EQ(adapter.TakeDue(5), (Bytes{1, 2}));
  EXPECT_FALSE(adapter.NextDue().has_value());
}

// After a delivery, bytes wait until the latency has passed since it; after a quiet spell
// the first byte goes at once.
TEST(AdapterBufferTest, BytesWaitTheLatencySinceTheLastDelivery) {
  AdapterBuffer adapter(16 * kMs);
  adapter.Arrive({1}, 20 * kMs);
  EXPECT_EQ(adapter.TakeDue(20 * kMs), (Bytes{1})) << "nothing delivered for long: at once";
  adapter.Arrive({2, 3}, 21 * kMs);
  EXPECT_EQ(adapter.NextDue(), 36 * kMs);
  EXPECT_TRUE(adapter.TakeDue(35 * kMs).empty());
  EXPECT_EQ(adapter.TakeDue(36 * kMs), (Bytes{2, 3}));
  adapter.Arrive({4}, 40 * kMs);
  EXPECT_EQ(adapter.NextDue(), 52 * kMs);
  EXPECT_EQ(adapter.TakeDue(60 * kMs), (Bytes{4}));
  EXPECT_FALSE(adapter.NextDue().has_value());
}

// A full packet of 62 bytes goes at once; the rest waits the latency from then.
TEST(AdapterBufferTest, AFullPacketGoesAtOnce) {
  AdapterBuffer adapter(16 * kMs);
  adapter.Arrive({0}, 0);
  ASSERT_EQ(adapter.TakeDue(0).size(), 1u);
  Bytes reply(70);
  for (std::size_t i = 0; i < reply.size(); ++i) reply[i] = static_cast<std::uint8_t>(i);
  adapter.Arrive(reply, 10 * kMs);
  EXPECT_EQ(adapter.TakeDue(10 * kMs), Bytes(reply.begin(), reply.begin() + 62));
  EXPECT_EQ(adapter.NextDue(), 26 * kMs);
  EXPECT_EQ(adapter.TakeDue(26 * kMs), Bytes(reply.begin() + 62, reply.end()));
}

TEST(FrameBitsTest, CountsStartDataParityAndStopBits) {
  EXPECT_EQ(FrameBits(CS8 | CSTOPB), 11);  // the drive's line: 8 data, no parity, 2 stop
  EXPECT_EQ(FrameBits(CS8), 10);
  EXPECT_EQ(FrameBits(CS8 | PARENB), 11);
  EXPECT_EQ(FrameBits(CS7 | PARENB | CSTOPB), 11);
  EXPECT_EQ(FrameBits(CS5), 7);
}

}  // namespace
}  // namespace kelvara::emulator
