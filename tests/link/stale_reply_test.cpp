// A read reply names no register: only timing ties it to its request. Replies that come late,
// in bursts or before the request has even left are never taken for the answer to another
// request.
#include <QCoro/QCoroTask>
#include <gtest/gtest.h>

#include <ostream>
#include <set>

#include "link/drive_link.h"
#include "link/frame.h"
#include "link/guarded_exchange.h"
#include "link/line_drive.h"
#include "support/drive_link_test_peer.h"
#include "support/manual_clock.h"
#include "support/recording_notifier.h"

namespace kelvara {
namespace {

using test::ReadReply;

class StaleReplyTest : public ::testing::Test {
 protected:
  StaleReplyTest() : port(&clock), link(port, clock, notes), drive(port, clock) {
    port.SetOpen(true);
    link.LineOpened(38, 11);
    drive.registers = {{6, 1500}, {15, 5}, {18, 3000}, {19, 9999}};
  }
  ExchangeResult Exchange(std::uint8_t code, float address, float value) {
    return QCoro::waitFor(link.SingleExchange(code, address, value));
  }
  std::optional<ExchangeResult> Guarded(std::uint8_t code, float address, float value) {
    return QCoro::waitFor(GuardedExchange(link, code, address, value));
  }

  test::ManualClock clock;
  test::FakePort port;
  test::RecordingNotifier notes;
  DriveLink link;
  test::LineDrive drive;
};

// The fault seen on faulty lines: a drive (or adapter) that answers 30 ms late. The reply to
// the timed-out read of register 18 arrives just before the first poll of the read of register
// 15, complete, with nothing behind it yet: it was taken as register 15's value.
TEST_F(StaleReplyTest, ALateReplyIsNeverTakenForTheNextRegistersValue) {
  drive.delayNs = [](int) { return 30 * kNsPerMs; };
  EXPECT_EQ(Exchange(kFnRead, 18, 1).errCount, 12) << "its reply comes after the polls";
  const auto r = Guarded(kFnRead, 15, 1);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->values, std::vector<float>{5});
  EXPECT_EQ(DriveLinkTestPeer::State(link).RxValues, std::vector<float>{5});
  EXPECT_GE(link.health().staleBytes, 8u) << "register 18's late reply was discarded";
}

// A drive that answers late answers its queue in order: a burst of replies to the attempts
// that timed out. Reading two other registers of the same reply length afterwards still
// gives each its own value, and no message is shown.
TEST_F(StaleReplyTest, ABurstOfLateRepliesGivesNoWrongValueAndNoMessage) {
  drive.delayNs = [](int index) { return index < 3 ? 100 * kNsPerMs : 0; };
  const auto six = Guarded(kFnRead, 6, 1);
  const auto write = Guarded(kFnWrite, 6, 1600);
  const auto nineteen = Guarded(kFnRead, 19, 1);
  ASSERT_TRUE(six && write && nineteen);
  EXPECT_EQ(six->values, std::vector<float>{1500});
  EXPECT_EQ(nineteen->values, std::vector<float>{9999});
  EXPECT_TRUE(notes.shown.empty()) << notes.texts().join("; ").toStdString();
}

// Bytes that are waiting before the request's last byte has gone out cannot be its reply.
// A dropped reply makes the link see a silent line, so its retries go out at once; the next
// attempt's reply then comes 200 ms late, and the drive answers every retry sent meanwhile
// after it, in order. Those queued replies must still count as owed: the reads of the next
// registers wait for them rather than take them as their own.
TEST_F(StaleReplyTest, RetriesOnASilentLineStayOwedUntilTheirRepliesCome) {
  drive.registers = {{6, 1234}, {7, 56}, {8, 789}};
  drive.dropped = {0};
  // Every other attempt answered late: the late replies and those queued behind them keep
  // arriving long after the one that was taken.
  drive.delayNs = [](int index) { return index % 2 == 1 && index < 12 ? 200 * kNsPerMs : 0; };
  const auto six = Guarded(kFnRead, 6, 1);
  const auto seven = Guarded(kFnRead, 7, 1);
  const auto eight = Guarded(kFnRead, 8, 1);
  ASSERT_TRUE(six && seven && eight) << notes.texts().join('|').toStdString() << " six " << six.has_value()
                                     << " seven " << seven.has_value() << " requests " << drive.requestTimes.size();
  EXPECT_EQ(six->values, std::vector<float>{1234});
  EXPECT_EQ(seven->values, std::vector<float>{56});
  EXPECT_EQ(eight->values, std::vector<float>{789});
  EXPECT_TRUE(notes.texts().isEmpty()) << notes.texts().join('|').toStdString();
}

TEST_F(StaleReplyTest, BytesWaitingBeforeTheRequestHasLeftAreDiscarded) {
  port.onRequest = [&](const QByteArray&) { port.Deliver(ReadReply({1500})); };
  port.DeliverAfterNs(ReadReply({3000}), 3 * kNsPerMs);  // arrives while byte 4 goes out
  const auto r = Exchange(kFnRead, 6, 1);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.values, std::vector<float>{1500});
  EXPECT_EQ(link.health().staleBytes, 8u);
}

// A complete reply with the next frame right behind it is part of a burst: not accepted,
// silently, and the values stay as they were.
TEST_F(StaleReplyTest, AReplyFollowedAtOnceByMoreBytesIsNotAccepted) {
  ASSERT_TRUE(Exchange(kFnRead, 6, 1).ok());
  port.onRequest = [&](const QByteArray&) {
    port.Deliver(ReadReply({3000}));
    // read at the first poll, 8 ms after the last byte; the next frame half a ms later
    port.DeliverAfterNs(ReadReply({1500}), 8 * kNsPerMs + kNsPerMs / 2);
  };
  const auto r = Exchange(kFnRead, 6, 1);
  EXPECT_EQ(r.errCount, 1);
  EXPECT_EQ(DriveLinkTestPeer::State(link).RxValues, std::vector<float>{1500});
  EXPECT_TRUE(notes.shown.empty());
}

// After an unanswered attempt the next request, a retry of the same one included, waits until
// that reply has come or cannot come any more: 250 ms after the request, plus the reply's own
// time on the wire. Two such waits in a row that found the line silent let further retries go
// at once (an unplugged drive is given up nearly as quickly as before); another request still
// waits.
TEST_F(StaleReplyTest, RequestsAfterAnUnansweredOneWaitForItsReplyUpToTheBound) {
  drive.dropped = {0, 1, 2, 3};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Exchange(kFnRead, 6, 1).errCount, 12) << i;
  ASSERT_TRUE(Exchange(kFnRead, 19, 1).ok());
  ASSERT_EQ(drive.requestTimes.size(), 5u);
  std::vector<qint64> gaps;
  for (std::size_t i = 1; i < 5; ++i) gaps.push_back(drive.requestTimes[i] - drive.requestTimes[i - 1]);
  const qint64 bound = (DriveLink::kLateReplyBoundMs + 3) * kNsPerMs;
  EXPECT_GT(gaps[0], bound) << "the first retry waits for the owed reply";
  EXPECT_LT(gaps[0], bound + 12 * kNsPerMs);
  EXPECT_GT(gaps[1], bound) << "one silent wait is no proof: a reply may be lost, the next late";
  EXPECT_LT(gaps[2], 40 * kNsPerMs) << "silent twice: the next retry goes at once";
  EXPECT_GT(gaps[3], bound) << "another register always waits";
  EXPECT_EQ(DriveLinkTestPeer::State(link).RxValues, std::vector<float>{9999});
}

// An owed reply that does come ends the wait: the next request follows it at once.
TEST_F(StaleReplyTest, AnOwedReplyThatArrivesEndsTheWait) {
  drive.delayNs = [](int index) { return index == 0 ? 60 * kNsPerMs : 0; };
  EXPECT_EQ(Exchange(kFnRead, 6, 1).errCount, 12);
  ASSERT_TRUE(Exchange(kFnRead, 19, 1).ok());
  const qint64 waited = drive.requestTimes[1] - drive.requestTimes[0];
  EXPECT_GT(waited, 60 * kNsPerMs);
  EXPECT_LT(waited, 80 * kNsPerMs);
}

// A retry sends the same request again, so a late reply to an earlier attempt is its answer:
// a drive that answers every attempt, however late within the bound, is never given up, also
// after silent waits have let the retries pile up behind the late reply.
struct LateDrive {
  const char* name;
  std::set<int> dropped;
  std::set<int> late;  // the replies 200 ms late; empty: every one
};

void PrintTo(const LateDrive& c, std::ostream* os) { *os << c.name; }

class LateDriveTest : public StaleReplyTest, public ::testing::WithParamInterface<LateDrive> {};

TEST_P(LateDriveTest, EveryRequestGetsItsOwnValueAndNoneIsGivenUp) {
  const LateDrive& c = GetParam();
  drive.registers = {{6, 1234}, {7, 56}, {19, 9999}};
  drive.dropped = c.dropped;
  drive.delayNs = [late = c.late](int index) {
    return late.empty() || late.count(index) ? 200 * kNsPerMs : 0;
  };
  struct Ask {
    std::uint8_t code;
    float reg, value;
    std::vector<float> values;  // a read's
  };
  const Ask asks[] = {{kFnRead, 6, 1, {1234}}, {kFnRead, 7, 1, {56}}, {kFnWrite, 7, 57, {}},
                      {kFnRead, 19, 1, {9999}}, {kFnRead, 6, 1, {1234}}};
  for (const Ask& a : asks) {
    const auto r = Guarded(a.code, a.reg, a.value);
    ASSERT_TRUE(r.has_value()) << "register " << a.reg << " given up after " << drive.requestTimes.size()
                               << " requests";
    if (a.code == kFnRead) {
      EXPECT_EQ(r->values, a.values) << "register " << a.reg;
    }
  }
  EXPECT_TRUE(notes.shown.empty()) << notes.texts().join('|').toStdString();
  EXPECT_GE(link.health().learnedLatencyMs, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Retries, LateDriveTest,
    ::testing::Values(LateDrive{"EveryReply", {}, {}},
                      // Two silent waits: the retries go at once and pile up behind it.
                      LateDrive{"EveryReplyAfterTwoLost", {0, 1}, {}},
                      LateDrive{"OneReplyAfterTwoLost", {0, 1}, {2}},
                      LateDrive{"OneReplyAfterTwoLostThenTwoMoreLost", {0, 1, 10, 11}, {2}}),
    [](const auto& info) { return std::string(info.param.name); });

// The replies of two attempts of one request arriving back to back are one answer, not
// surplus: the retries go at once after two silent waits, and the late reply to the last
// attempt that failed comes with the retry's own right behind it.
TEST_F(StaleReplyTest, RepliesOfTwoAttemptsBackToBackAreOneAnswer) {
  int requests = 0;
  port.onRequest = [&](const QByteArray&) {
    ++requests;
    if (requests == 4) port.DeliverAfterNs(ReadReply({1500}) + ReadReply({1500}), 2 * kNsPerMs);
    if (requests == 5) port.Deliver(ReadReply({9999}));
  };
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Exchange(kFnRead, 6, 1).errCount, 12) << i;
  const auto r = Exchange(kFnRead, 6, 1);
  EXPECT_EQ(r.errCount, 0);
  EXPECT_EQ(r.values, std::vector<float>{1500});
  EXPECT_EQ(link.health().staleBytes, 8u) << "the other reply, read with it";
  // Nothing of them is left for the next request to take.
  const auto next = Exchange(kFnRead, 19, 1);
  EXPECT_EQ(next.errCount, 0);
  EXPECT_EQ(next.values, std::vector<float>{9999});
  EXPECT_TRUE(notes.shown.empty());
}

// Part of a reply that came too late for its polls: a retry of the same request waits for its
// rest rather than let it run into the new reply, and takes it as its answer.
TEST_F(StaleReplyTest, ARetryWaitsForTheRestOfAReplyThatHadBegun) {
  const QByteArray reply = ReadReply({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  int requests = 0;
  port.onRequest = [&](const QByteArray&) {
    if (requests++ == 0) {
      port.DeliverAfterNs(reply.left(10), 5 * kNsPerMs);
      port.DeliverAfterNs(reply.mid(10), 60 * kNsPerMs);
    } else {
      port.Deliver(reply);
    }
  };
  const auto r = Guarded(kFnRead, 16, 10);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(requests, 2);
  EXPECT_EQ(r->values, (std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  EXPECT_EQ(link.health().staleBytes, 26u) << "one whole reply, read with the answer";
  EXPECT_TRUE(notes.shown.empty());
}

// On a line where every reply comes in time, nothing is held back or discarded.
TEST_F(StaleReplyTest, ALineThatAnswersInTimeDiscardsNothing) {
  for (int reg : {6, 15, 18, 19, 6}) ASSERT_TRUE(Guarded(kFnRead, reg, 1).has_value());
  EXPECT_EQ(link.health().staleBytes, 0u);
  EXPECT_EQ(link.health().retries(), 0u);
  EXPECT_EQ(drive.requestTimes.size(), 5u);
}

}  // namespace
}  // namespace kelvara
