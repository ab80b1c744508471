// The link's waits on a real line: the frame's real bits per byte, waits that last as long as
// asked, and the latency of a slow USB adapter learned and unlearned.
#include <QCoro/QCoroTask>
#include <gtest/gtest.h>

#include "link/drive_link.h"
#include "link/frame.h"
#include "link/guarded_exchange.h"
#include "link/line_drive.h"
#include "support/drive_link_test_peer.h"
#include "support/manual_clock.h"
#include "support/recording_notifier.h"

namespace kelvara {
namespace {

class LineTimingTest : public ::testing::Test {
 protected:
  LineTimingTest() : port(&clock), link(port, clock, notes), drive(port, clock) {
    port.SetOpen(true);
    link.LineOpened(38, 11);
    drive.registers = {{6, 1500}, {19, 4000}, {20, 7}};
  }
  ExchangeResult Exchange(std::uint8_t code, float address, float value) {
    return QCoro::waitFor(link.SingleExchange(code, address, value));
  }

  test::ManualClock clock;
  test::FakePort port;
  test::RecordingNotifier notes;
  DriveLink link;
  test::LineDrive drive;
};

struct WaitCase {
  const char* name;
  std::uint8_t code;
  float count;  // registers to read, or the value written
  std::int16_t baudK;
  bool literal;
  int turnaround, poll;
};

void PrintTo(const WaitCase& c, std::ostream* os) { *os << c.name; }

class LineWaits : public LineTimingTest, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(LineWaits, CountTheFramesLineBitsPerByte) {
  const auto& c = GetParam();
  link.LineOpened(c.baudK, 11);
  DriveLinkTestPeer::UseLiteralWaits(link, c.literal);
  drive.dropped = {0};
  QCoro::waitFor(link.SendFrame(kDeviceAddress, c.code, 20, c.count));
  EXPECT_EQ(link.TurnaroundWait(), c.turnaround);
  EXPECT_EQ(link.PollWait(), c.poll);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, LineWaits,
    ::testing::Values(
        // 1206 bytes x 11 bits: (13266 div 38) + 5 and (13266 div 380) + 1.
        WaitCase{"TraceAt38400", kFnRead, 600, 38, false, 354, 35},
        WaitCase{"TraceAt38400TenBits", kFnRead, 600, 38, true, 322, 32},
        WaitCase{"TenRegistersAt38400", kFnRead, 10, 38, false, 12, 1},
        WaitCase{"TenRegistersAt38400TenBits", kFnRead, 10, 38, true, 11, 1},
        WaitCase{"TenRegistersAt9600", kFnRead, 10, 9, false, 36, 4},
        WaitCase{"TenRegistersAt9600TenBits", kFnRead, 10, 9, true, 33, 3},
        WaitCase{"WriteAt19200", kFnWrite, 1, 19, false, 9, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// On a line that answers at once the link adds nothing: the same requests, each sent exactly
// when the waits of the formula have passed, and nothing learned.
TEST_F(LineTimingTest, ADirectLineSendsItsRequestsAtTheFormulasTimes) {
  struct Step {
    std::uint8_t code;
    float reg, value;
    int turnaround, poll;
  };
  const Step steps[] = {{kFnRead, 6, 1, 7, 1},
                        {kFnRead, 19, 1, 7, 1},
                        {kFnWrite, 6, 1600, 7, 1},
                        {kFnRead, 20, 600, 354, 35},
                        {kFnRead, 6, 1, 7, 1}};
  for (const Step& s : steps) ASSERT_TRUE(Exchange(s.code, s.reg, s.value).ok());
  ASSERT_EQ(drive.requestTimes.size(), std::size(steps));
  for (std::size_t i = 1; i < std::size(steps); ++i) {
    // From one request's last byte to the next one's: its pause, the turnaround, one good
    // poll's PollWait, then seven byte pauses; each wait just over its length.
    const qint64 gap = drive.requestTimes[i] - drive.requestTimes[i - 1];
    const qint64 expected = (1 + steps[i - 1].turnaround + steps[i - 1].poll + 7) * kNsPerMs;
    EXPECT_GT(gap, expected) << i;
    EXPECT_LT(gap, expected + 100) << i;
  }
  EXPECT_EQ(port.polls, static_cast<int>(std::size(steps)));
  EXPECT_EQ(link.health().learnedLatencyMs, 0);
  EXPECT_EQ(link.health().good, std::size(steps));
  EXPECT_EQ(link.health().retries(), 0u);
}

// A USB adapter that passes bytes on 10 ms late: the first exchange is retried once, the
// link learns the latency, and from then on every exchange is good at its first attempt.
TEST_F(LineTimingTest, AnAdaptersLatencyIsLearnedAfterOneRetry) {
  drive.delayNs = [](int) { return 10 * kNsPerMs; };
  const auto first = QCoro::waitFor(GuardedExchange(link, kFnRead, 6, 1));
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->values, std::vector<float>{1500});
  EXPECT_EQ(drive.requestTimes.size(), 2u) << "one retry while the link learns";
  EXPECT_EQ(link.health().late, 1u);
  const int learned = link.health().learnedLatencyMs;
  EXPECT_GE(learned, 8);  // twice the ~4.5 ms by which the reply missed the first poll
  EXPECT_LE(learned, 12);
  for (int i = 0; i < 20; ++i) {
    const auto r = Exchange(kFnRead, i % 2 ? 6 : 19, 1);
    EXPECT_TRUE(r.ok()) << i;
  }
  EXPECT_EQ(link.health().retries(), 1u);
  // Halved once the replies kept coming within half of it, never below what they need.
  EXPECT_EQ(link.health().learnedLatencyMs, learned / 2);
}

// However late a reply that was still accepted came, the link waits at most 32 ms more.
TEST_F(LineTimingTest, TheLearnedLatencyIsBounded) {
  drive.delayNs = [](int index) { return index == 0 ? 200 * kNsPerMs : 0; };
  const auto r = Exchange(kFnRead, 20, 600);  // polled for 11 x 35 ms: accepted, late
  EXPECT_EQ(r.errCount, 6);
  EXPECT_EQ(link.health().late, 1u);
  EXPECT_EQ(link.health().learnedLatencyMs, LatencyLearner::kMaxLatencyMs);
}

// Replies that are complete within half the learned latency halve it every eight exchanges,
// down to nothing.
TEST_F(LineTimingTest, TheLearnedLatencyDecaysWhenRepliesComeAtOnce) {
  drive.delayNs = [](int index) { return index == 0 ? 12 * kNsPerMs : 0; };
  ASSERT_FALSE(Exchange(kFnRead, 6, 1).ok());
  const int learned = link.health().learnedLatencyMs;
  ASSERT_GT(learned, 4);
  std::vector<int> seen;
  for (int i = 0; i < 40; ++i) {
    ASSERT_TRUE(Exchange(kFnRead, 6, 1).ok()) << i;
    seen.push_back(link.health().learnedLatencyMs);
  }
  EXPECT_EQ(seen[6], learned);
  EXPECT_EQ(seen[7], learned / 2);
  EXPECT_EQ(seen[15], learned / 4);
  EXPECT_EQ(seen.back(), 0);
}

// A reply to an exchange that was abandoned before it polled (its window closed), complete
// before that poll was due, was not late: it teaches nothing, and never a negative latency,
// which would shorten every wait after it.
TEST_F(LineTimingTest, AReplyCompleteBeforeItsFirstPollTeachesNothing) {
  QCoro::waitFor(link.SendFrame(kDeviceAddress, kFnRead, 6, 1));  // nobody polls for it
  ASSERT_TRUE(Exchange(kFnRead, 19, 1).ok());
  EXPECT_EQ(link.health().staleBytes, 8u) << "its reply came while the next request waited";
  EXPECT_EQ(link.health().learnedLatencyMs, 0);
}

// A caller that waits only PollWait before collecting the reply (the current step's amplitude)
// is not polled before a drive answering at once can have its echo complete.
TEST_F(LineTimingTest, APollWaitPacedExchangeIsNotPolledBeforeTheTurnaround) {
  drive.delayNs = [](int) { return kNsPerMs / 2; };
  QCoro::waitFor([&]() -> QCoro::Task<> {
    co_await link.SendFrame(kDeviceAddress, kFnWrite, 4, 123);
    co_await link.WaitMs(link.PollWait());
    co_await link.ReceiveFrame(kDeviceAddress, kFnWrite);
  }());
  EXPECT_EQ(DriveLinkTestPeer::State(link).ErrCount, 0);
  EXPECT_EQ(port.polls, 1);
}

// The literal waits of the formula (ten bits per byte, nothing learned) behind the same
// adapter: every attempt fails, which is what the adaptations are for.
TEST_F(LineTimingTest, TheLiteralWaitsFailBehindASlowAdapter) {
  DriveLinkTestPeer::UseLiteralWaits(link, true);
  drive.delayNs = [](int) { return 10 * kNsPerMs; };
  EXPECT_FALSE(QCoro::waitFor(GuardedExchange(link, kFnRead, 6, 1)).has_value());
  EXPECT_EQ(drive.requestTimes.size(), 12u);
}

}  // namespace
}  // namespace kelvara
