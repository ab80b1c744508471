#include "link/drive_link.h"

#include <QCoro/QCoroTask>
#include <gtest/gtest.h>

#include <chrono>
#include <coroutine>
#include <optional>
#include <thread>
#include <utility>

#include "link/frame.h"
#include "link/guarded_exchange.h"
#include "link/real_clock.h"
#include "support/drive_link_test_peer.h"
#include "support/event_wait.h"
#include "support/fake_port.h"
#include "support/frames.h"
#include "support/manual_clock.h"
#include "support/recording_notifier.h"

namespace kelvara {
namespace {

using test::Bytes;
using test::ReadReply;
using test::WithCrc;

// A link on the fake port and the manual clock, at 38400 baud.
class LinkTest : public ::testing::Test {
 protected:
  explicit LinkTest(quint32 start = 1000) : clock(start), port(&clock), link(port, clock, notes) {
    port.SetOpen(true);
    DriveLinkTestPeer::SetBaudK(link, 38);
  }

  ExchangeResult Exchange(std::uint8_t code, float address, float value) {
    return QCoro::waitFor(link.SingleExchange(code, address, value));
  }

  // Reply to every request with `reply`, delivered `afterMs` after the request is complete.
  void AnswerWith(const QByteArray& reply, quint32 afterMs = 0) {
    port.onRequest = [this, reply, afterMs](const QByteArray&) { port.Deliver(reply, afterMs); };
  }

  test::ManualClock clock;
  test::FakePort port;
  test::RecordingNotifier notes;
  DriveLink link;
};

const std::vector<int> kHistory = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};

TEST_F(LinkTest, ReplyCompleteAtTheFirstPollIsGood) {
  AnswerWith(ReadReply(kHistory));
  const auto r = Exchange(kFnRead, 16, 10);
  EXPECT_EQ(r.errCount, 0);
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(port.polls, 1);
  EXPECT_EQ(r.values, std::vector<float>(kHistory.begin(), kHistory.end()));
  EXPECT_EQ(DriveLinkTestPeer::State(link).ExpectedLen, 26);
  EXPECT_EQ(link.TurnaroundWait(), 12) << "26 bytes of 11 line bits at 38 bits per ms, + 5";
  EXPECT_EQ(link.PollWait(), 1);
  EXPECT_TRUE(notes.shown.empty());
  ASSERT_EQ(port.requests.size(), 1u);
  EXPECT_EQ(test::Hex(port.requests[0]), "01 03 00 10 00 0A C4 08");
}

TEST_F(LinkTest, ReplyCompleteOnlyAtTheSecondPollCountsAsFailedButUpdatesValues) {
  const QByteArray reply = ReadReply(kHistory);
  // The first poll comes 13 ms after the last request byte (its own 1 ms pause, then
  // TurnaroundWait 12); the second 1 ms later.
  port.onRequest = [&](const QByteArray&) {
    port.Deliver(reply.left(10), 0);
    port.DeliverAfterNs(reply.mid(10), 13 * kNsPerMs + kNsPerMs / 2);
  };
  const auto r = Exchange(kFnRead, 16, 10);
  EXPECT_EQ(r.errCount, 1);
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(port.polls, 2);
  EXPECT_EQ(DriveLinkTestPeer::State(link).RxValues,
            std::vector<float>(kHistory.begin(), kHistory.end()));
  EXPECT_TRUE(notes.shown.empty());
}

TEST_F(LinkTest, NoReplyTimesOutAfterElevenPollsWithoutAMessage) {
  const qint64 start = clock.NowNs();
  const auto r = Exchange(kFnRead, 16, 10);
  EXPECT_EQ(r.errCount, 12);
  EXPECT_EQ(port.polls, 12);
  EXPECT_TRUE(notes.shown.empty());
  // 8 bytes with WaitMs(1) after each, TurnaroundWait 12, then 11 waits of PollWait 1; each
  // wait just over its length.
  const qint64 elapsed = clock.NowNs() - start;
  EXPECT_GT(elapsed, (8 + 12 + 11) * kNsPerMs);
  EXPECT_LT(elapsed, (8 + 12 + 11) * kNsPerMs + 1000);
}

TEST_F(LinkTest, SurplusBytesFailOnceSilentlyAndAreClearedByTheNextRequest) {
  AnswerWith(ReadReply(kHistory) + Bytes({0, 0, 0}));
  const auto r = Exchange(kFnRead, 16, 10);
  EXPECT_EQ(r.errCount, 1);
  EXPECT_TRUE(notes.shown.empty());
  EXPECT_EQ(port.input().size(), 29) << "nothing is read";
  AnswerWith(ReadReply(kHistory));
  EXPECT_EQ(Exchange(kFnRead, 16, 10).errCount, 0);
}

struct RejectCase {
  const char* name;
  QByteArray reply;
  std::uint8_t code;
  float address, value;
  const char* message;  // nullptr: rejected silently
};

void PrintTo(const RejectCase& c, std::ostream* os) { *os << c.name; }

class LinkRejects : public LinkTest, public ::testing::WithParamInterface<RejectCase> {};

TEST_P(LinkRejects, OneMoreErrorAndTheMessageOfTheVerdict) {
  const auto& c = GetParam();
  DriveLinkTestPeer::SetBaudK(link, 38);
  AnswerWith(ReadReply({77}));
  ASSERT_TRUE(Exchange(kFnRead, 18, 1).ok());  // values before: {77}
  AnswerWith(c.reply);
  const auto r = Exchange(c.code, c.address, c.value);
  EXPECT_EQ(r.errCount, 1);
  EXPECT_EQ(DriveLinkTestPeer::State(link).RxValues, std::vector<float>{77})
      << "a rejected reply keeps values";
  EXPECT_EQ(DriveLinkTestPeer::State(link).RxFrame, c.reply) << "RxFrame keeps the rejected bytes";
  if (c.message) {
    ASSERT_EQ(notes.shown.size(), 1u);
    EXPECT_EQ(notes.shown[0].text, QString::fromLatin1(c.message));
    EXPECT_EQ(notes.shown[0].title, QStringLiteral("Com Error\uFF01"));
    EXPECT_EQ(notes.shown[0].icon, MessageIcon::None);
  } else {
    EXPECT_TRUE(notes.shown.empty());
  }
}

QByteArray CorruptCrc(QByteArray b) {
  b[b.size() - 1] = static_cast<char>(b[b.size() - 1] ^ 0x5A);
  return b;
}

QByteArray WrongCount() {
  QByteArray body = ReadReply({1, 2}).left(8);
  body[3] = 2;  // says one register, two follow
  return WithCrc(body);
}

INSTANTIATE_TEST_SUITE_P(
    Verdicts, LinkRejects,
    ::testing::Values(
        RejectCase{"WrongDevice", ReadReply({1, 2}, 2), kFnRead, 6, 2, "Receive Device Num failed!"},
        RejectCase{"BadCrc", CorruptCrc(ReadReply({1, 2})), kFnRead, 6, 2, "CRC failed!"},
        RejectCase{"WrongByteCount", WrongCount(), kFnRead, 6, 2, nullptr},
        RejectCase{"WrongEcho", WithCrc(Bytes({1, 6, 0, 12, 0, 2})), kFnWrite, 12, 1, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

class LinkNearWrap : public LinkTest {
 protected:
  LinkNearWrap() : LinkTest(0xFFFFFFFFu - 100) {}
};

TEST_F(LinkNearWrap, WaitAcrossTheClockWrapLastsItsLength) {
  const quint32 start = clock.Now();
  QCoro::waitFor(link.WaitMs(200));
  EXPECT_LT(clock.Now(), start) << "the millisecond count wrapped";
  EXPECT_EQ(clock.Now() - start, 200u);
}

// A wait returns once more than its length has passed, and not a millisecond later.
TEST_F(LinkTest, WaitsLastJustOverTheirLength) {
  for (int ms : {0, 1, 7, 322}) {
    const qint64 start = clock.NowNs();
    const int sleeps = clock.sleeps();
    QCoro::waitFor(link.WaitMs(ms));
    const qint64 elapsed = clock.NowNs() - start;
    EXPECT_GT(elapsed, ms * kNsPerMs) << ms;
    EXPECT_LE(elapsed, ms * kNsPerMs + 1) << ms;
    EXPECT_GE(clock.sleeps(), sleeps + 1) << "even WaitMs(0) lets the event loop turn";
  }
}

TEST_F(LinkTest, PortClosingMidExchangeFailsAtOnce) {
  port.onRequest = [&](const QByteArray&) { port.Close(); };
  const auto r = Exchange(kFnRead, 16, 10);
  EXPECT_EQ(r.errCount, 12);
  EXPECT_LE(port.polls, 1);
  EXPECT_TRUE(notes.shown.empty());
  // And on a port that stays closed nothing is written.
  const auto again = Exchange(kFnWrite, 12, 1);
  EXPECT_EQ(again.errCount, 12);
  EXPECT_EQ(port.requests.size(), 1u);
}

TEST_F(LinkTest, OutOfRangeValueSendsNothingAndFails) {
  const auto r = Exchange(kFnWrite, 22, 70000);
  EXPECT_EQ(r.errCount, 12);
  EXPECT_TRUE(port.requests.empty());
  EXPECT_TRUE(notes.shown.empty());
}

TEST_F(LinkTest, TurnaroundForAWriteAtNineteenThousandBaud) {
  DriveLinkTestPeer::SetBaudK(link, 19);
  AnswerWith(WithCrc(Bytes({1, 6, 0, 12, 0, 1})));
  EXPECT_TRUE(Exchange(kFnWrite, 12, 1).ok());
  EXPECT_EQ(link.TurnaroundWait(), 9);
}

// The exchange policy: attempts until a good one, the wait before the first poll, the extra
// wait of a drive that works before answering, and the settling wait.
TEST_F(LinkTest, ExchangePolicyIsAppliedAsGiven) {
  using Wait = ExchangePolicy::Wait;
  struct Case {
    const char* name;
    ExchangePolicy policy;
    int answerFrom;        // the first request answered (1-based); 0: none
    quint32 replyAfterMs;  // after the request is complete
    std::size_t sent;
    bool ok;
  };
  const Case cases[] = {
      {"silent drive: every attempt", {5, Wait::Turnaround, 0, false}, 0, 0, 5, false},
      {"stops at the first good one", {12, Wait::Turnaround, 0, true}, 3, 0, 3, true},
      {"a slow answer needs the extra wait", {1, Wait::Turnaround, 120, true}, 1, 100, 1, true},
      {"without it the attempt fails", {1, Wait::Turnaround, 0, true}, 1, 100, 1, false},
      {"polled wait", {2, Wait::Poll, 0, false}, 1, 0, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::ManualClock caseClock(1000);
    test::FakePort casePort(&caseClock);
    casePort.SetOpen(true);
    DriveLink caseLink(casePort, caseClock, notes);
    DriveLinkTestPeer::SetBaudK(caseLink, 38);
    int n = 0;
    casePort.onRequest = [&](const QByteArray& request) {
      if (c.answerFrom > 0 && ++n >= c.answerFrom) casePort.Deliver(request, c.replyAfterMs);
    };
    const auto r = QCoro::waitFor(caseLink.Exchange(c.policy, kFnWrite, 6, 1));
    EXPECT_EQ(r.has_value(), c.ok);
    EXPECT_EQ(casePort.requests.size(), c.sent);
  }
}

TEST_F(LinkTest, SettlingWaitFollowsOnlyAGoodAttempt) {
  AnswerWith(WithCrc(Bytes({1, 6, 0, 6, 0, 1})));
  const qint64 t0 = clock.NowNs();
  ASSERT_TRUE(QCoro::waitFor(link.Exchange({1, ExchangePolicy::Wait::Turnaround, 0, false}, kFnWrite, 6, 1)));
  const qint64 plain = clock.NowNs() - t0;
  const qint64 t1 = clock.NowNs();
  ASSERT_TRUE(QCoro::waitFor(link.Exchange({1, ExchangePolicy::Wait::Turnaround, 0, true}, kFnWrite, 6, 1)));
  EXPECT_GE(clock.NowNs() - t1 - plain, static_cast<qint64>(link.TurnaroundWait()) * kNsPerMs);
}

// Two sequences that want the link at once take turns in arrival order; their requests never
// interleave.
QCoro::Task<> Sequence(DriveLink& link, int reg, std::vector<int>& order) {
  LinkLease lease = co_await link.Acquire();
  order.push_back(reg);
  co_await link.SingleExchange(kFnWrite, static_cast<float>(reg), 1);
  co_await link.SingleExchange(kFnWrite, static_cast<float>(reg), 2);
  order.push_back(-reg);
}

QCoro::Task<> Both(DriveLink& link, std::vector<int>& order) {
  auto a = Sequence(link, 6, order);
  auto b = Sequence(link, 7, order);
  co_await a;
  co_await b;
}

TEST_F(LinkTest, SequencesTakeTheLinkInTurn) {
  port.onRequest = [&](const QByteArray& request) { port.Deliver(request); };  // echo
  std::vector<int> order;
  QCoro::waitFor(Both(link, order));
  EXPECT_EQ(order, (std::vector<int>{6, -6, 7, -7}));
  ASSERT_EQ(port.requests.size(), 4u);
  EXPECT_EQ(static_cast<int>(port.requests[0][3]), 6);
  EXPECT_EQ(static_cast<int>(port.requests[1][3]), 6);
  EXPECT_EQ(static_cast<int>(port.requests[2][3]), 7);
  EXPECT_FALSE(link.busy());
  EXPECT_EQ(DriveLinkTestPeer::Turns(link).overlaps, 0u);
  EXPECT_EQ(DriveLinkTestPeer::Turns(link).unleased, 0u);
  EXPECT_EQ(DriveLinkTestPeer::Turns(link).retries, 0u);
}

// The turn record tells a retry from a repeat and two sequences crossing from taking turns.
QCoro::Task<> Guarded(DriveLink& link, int reg, int attempts) {
  LinkLease lease = co_await link.Acquire();
  for (int i = 0; i < attempts; ++i) {
    if ((co_await link.SingleExchange(kFnWrite, static_cast<float>(reg), 1)).ok()) co_return;
  }
}

QCoro::Task<> Unleased(DriveLink& link, int reg) {
  co_await link.SingleExchange(kFnWrite, static_cast<float>(reg), 1);
}

QCoro::Task<> Crossing(DriveLink& link) {
  auto a = Guarded(link, 6, 1);
  auto b = Unleased(link, 7);  // starts while the first still waits for its reply
  co_await a;
  co_await b;
}

TEST_F(LinkTest, TurnRecordFlagsRetriesAndCrossings) {
  DriveLinkTestPeer::RecordSends(link, true);
  int dropped = 1;  // the first request goes unanswered: its attempt times out
  port.onRequest = [&](const QByteArray& request) {
    if (dropped-- > 0) return;
    port.Deliver(request);
  };
  QCoro::waitFor(Guarded(link, 6, 3));   // a time-out, then the retry
  QCoro::waitFor(Guarded(link, 6, 3));   // the same request again after a good one: no retry
  const LinkTurns& t = DriveLinkTestPeer::Turns(link);
  ASSERT_EQ(t.sent.size(), 3u);
  EXPECT_FALSE(t.sent[0].retry);
  EXPECT_TRUE(t.sent[1].retry);
  EXPECT_FALSE(t.sent[2].retry);
  EXPECT_EQ(t.retries, 1u);
  EXPECT_EQ(t.overlaps, 0u);
  EXPECT_EQ(t.unleased, 0u);

  QCoro::waitFor(Crossing(link));
  EXPECT_EQ(DriveLinkTestPeer::Turns(link).overlaps, 1u);
  QCoro::waitFor(Unleased(link, 8));
  EXPECT_EQ(DriveLinkTestPeer::Turns(link).unleased, 1u);
  EXPECT_EQ(DriveLinkTestPeer::Turns(link).overlaps, 1u) << "alone on the line, it crossed nobody";
}

// ---- A link that goes while sequences still wait on it -----------------------------------------
// Nothing else would resume them: unless the link ends their waits, their coroutines stay
// suspended for good and are never freed.

// Counted when its coroutine has run to its end.
struct FrameEnd {
  int* ended;
  ~FrameEnd() { ++*ended; }
};

// Holds a coroutine until the test lets it go, with no pass of the event loop between.
struct Gate {
  struct Awaiter {
    Gate* gate;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) { gate->held = h; }
    void await_resume() const noexcept {}
  };
  Awaiter Closed() { return Awaiter{this}; }
  void Open() { std::exchange(held, {}).resume(); }
  std::coroutine_handle<> held;
};

// A sequence of two guarded reads that goes on after a failure, as a capture poll does.
QCoro::Task<> Reading(DriveLink& link, int& ended, int& failed) {
  FrameEnd end{&ended};
  for (float reg : {6.0f, 7.0f}) {
    if (!co_await GuardedExchange(link, kFnRead, reg, 1)) ++failed;
  }
}

// A sequence that holds the link until `gate` opens.
QCoro::Task<> Holding(DriveLink& link, Gate& gate, int& ended) {
  FrameEnd end{&ended};
  LinkLease lease = co_await link.Acquire();
  co_await gate.Closed();
}

// A sequence that waits, then lets the link go.
QCoro::Task<> Closing(std::optional<DriveLink>& link, int& ended) {
  FrameEnd end{&ended};
  co_await link->WaitMs(1);
  link.reset();
}

// A sequence that only waits.
QCoro::Task<> Pausing(DriveLink& link, int& ended) {
  FrameEnd end{&ended};
  co_await link.WaitMs(2);
}

// On both clocks: the manual one of the window tests and the real one of the tool. The drive
// is silent.
template <typename Clock>
class LinkGoing : public ::testing::Test {
 protected:
  LinkGoing() : port(&clock) {
    port.SetOpen(true);
    link.emplace(port, clock, notes);
    DriveLinkTestPeer::SetBaudK(*link, 38);
  }

  Clock clock;
  test::FakePort port;
  test::RecordingNotifier notes;
  std::optional<DriveLink> link;
  int ended = 0;
  int failed = 0;
};

using Clocks = ::testing::Types<test::ManualClock, RealClock>;
TYPED_TEST_SUITE(LinkGoing, Clocks);

TYPED_TEST(LinkGoing, EndsAnExchangeWaitingForItsReplyAndASequenceWaitingForItsTurn) {
  auto asking = Reading(*this->link, this->ended, this->failed);
  auto queued = Reading(*this->link, this->ended, this->failed);
  ASSERT_TRUE(test::WaitFor([&] { return !this->port.requests.empty(); }));
  const std::size_t sent = this->port.requests.size();
  this->link.reset();
  ASSERT_EQ(this->ended, 2) << "both sequences ran to their end";
  EXPECT_EQ(this->failed, 4) << "every exchange failed, the later ones at once";
  EXPECT_EQ(this->port.requests.size(), sent) << "nothing more went out";
  EXPECT_TRUE(this->notes.shown.empty());
  // The clock resumes nothing of the link any more.
  test::Serve(50);
  EXPECT_EQ(this->ended, 2);
  EXPECT_EQ(this->port.requests.size(), sent);
}

TYPED_TEST(LinkGoing, EndsASequenceHandedTheLinkButNotYetResumed) {
  Gate gate;
  auto holding = Holding(*this->link, gate, this->ended);
  auto queued = Reading(*this->link, this->ended, this->failed);
  gate.Open();  // the holder ends; the queued sequence would be resumed at the next pass
  ASSERT_EQ(this->ended, 1);
  this->link.reset();
  ASSERT_EQ(this->ended, 2);
  EXPECT_EQ(this->failed, 2);
  EXPECT_TRUE(this->port.requests.empty());
  test::Serve(20);
  EXPECT_EQ(this->ended, 2);
}

// A sequence holding the link while it waits on something else (a message box) when the link
// goes: it lets the link go later, from its own end, and touches nothing of the gone link
// (the sanitizer build sees any such touch).
TYPED_TEST(LinkGoing, ASequenceHoldingTheLinkElsewhereEndsAfterTheLinkIsGone) {
  Gate gate;
  auto holding = Holding(*this->link, gate, this->ended);
  this->link.reset();
  EXPECT_EQ(this->ended, 0) << "its wait is none of the link's";
  gate.Open();
  EXPECT_EQ(this->ended, 1);
  test::Serve(20);
  EXPECT_EQ(this->ended, 1);
}

// The link goes from inside a sequence that the clock resumed, while another sequence's wait
// was due at the same wake-up: the link ends that one, and the clock does not resume it again.
TYPED_TEST(LinkGoing, GoingFromASequenceTheClockResumedEndsAnotherDueAtTheSameTime) {
  Closing(this->link, this->ended);
  Pausing(*this->link, this->ended);
  std::this_thread::sleep_for(std::chrono::milliseconds(5));  // both are due when the loop turns
  ASSERT_TRUE(test::WaitFor([&] { return this->ended == 2; }));
  EXPECT_FALSE(this->link.has_value());
  test::Serve(20);
  EXPECT_EQ(this->ended, 2);
}

// A command owns its clock with its link, and the last wait of its sequence ends them both
// (the command line's tune, once its closing line is out). The clock stops there: the other
// waiter due at the same wake-up is ended by the link, and nothing is read of the gone clock
// (the sanitizer build sees any such read).
struct CommandLine {
  CommandLine() : port(&clock), link(port, clock, notes) {
    port.SetOpen(true);
    DriveLinkTestPeer::SetBaudK(link, 38);
  }
  RealClock clock;
  test::FakePort port;
  test::RecordingNotifier notes;
  DriveLink link;
};

QCoro::Task<> Finishing(std::optional<CommandLine>& command, int& ended) {
  FrameEnd end{&ended};
  co_await command->link.WaitMs(1);
  command.reset();
}

TEST(RealClockOwnerGoing, AWaiterThatEndsTheClockStopsItsWakeUp) {
  std::optional<CommandLine> command;
  command.emplace();
  int ended = 0;
  Finishing(command, ended);
  Pausing(command->link, ended);
  std::this_thread::sleep_for(std::chrono::milliseconds(5));  // both are due when the loop turns
  ASSERT_TRUE(test::WaitFor([&] { return ended == 2; }));
  EXPECT_FALSE(command.has_value());
}

}  // namespace
}  // namespace kelvara
