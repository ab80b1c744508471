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

// Bytes wait for the latency timer's next tick, which runs in steps from the start whether or
// not anything is held, as the chip's status packets do.
TEST(AdapterBufferTest, BytesWaitForTheNextTickOfTheLatencyTimer) {
  AdapterBuffer adapter(16 * kMs, 0);
  adapter.Arrive({1}, 20 * kMs);
  adapter.Arrive({2, 3}, 25 * kMs);
  EXPECT_EQ(adapter.NextDue(), 32 * kMs);
  EXPECT_TRUE(adapter.TakeDue(31 * kMs).empty());
  EXPECT_EQ(adapter.TakeDue(32 * kMs), (Bytes{1, 2, 3}));
  adapter.Arrive({4}, 48 * kMs);  // exactly on a tick: it goes with the next one
  EXPECT_EQ(adapter.NextDue(), 64 * kMs);
}

// A full packet of 62 bytes goes at once and restarts the timer; the rest waits for it.
TEST(AdapterBufferTest, AFullPacketGoesAtOnceAndRestartsTheTimer) {
  AdapterBuffer adapter(16 * kMs, 0);
  Bytes reply(70);
  for (std::size_t i = 0; i < reply.size(); ++i) reply[i] = static_cast<std::uint8_t>(i);
  adapter.Arrive(reply, 10 * kMs);
  const Bytes first = adapter.TakeDue(10 * kMs);
  EXPECT_EQ(first, Bytes(reply.begin(), reply.begin() + 62));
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
