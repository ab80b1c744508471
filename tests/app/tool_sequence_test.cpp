// The sequence helper on the fake port and the manual clock: a failed step runs the window's
// link-lost reaction once however many sequences fail, the end-of-sequence work runs once per
// sequence and never for a window that has gone, and a stop check ends the sequence.
#include "app/tool_sequence.h"

#include <QCoro/QCoroTask>
#include <gtest/gtest.h>

#include <memory>

#include "link/frame.h"
#include "support/drive_link_test_peer.h"
#include "support/fake_port.h"
#include "support/manual_clock.h"
#include "support/recording_notifier.h"

namespace kelvara {
namespace {

class SequenceTest : public ::testing::Test {
 protected:
  SequenceTest() : port(&clock), link(port, clock, notes) {
    port.SetOpen(true);
    DriveLinkTestPeer::SetBaudK(link, 38);
    window = std::make_unique<QObject>();
    steps = std::make_unique<SequenceSteps>(window.get(), link, [this](QString message) {
      return React(std::move(message));
    });
  }
  QCoro::Task<> React(QString message) {
    reactions << message;
    co_return;
  }
  void Echo() {
    port.onRequest = [this](const QByteArray& r) { port.Deliver(r); };
  }

  test::ManualClock clock;
  test::FakePort port;
  test::RecordingNotifier notes;
  DriveLink link;
  std::unique_ptr<QObject> window;
  std::unique_ptr<SequenceSteps> steps;
  QStringList reactions;
};

// Two writes; records whether each step went on and whether the end work ran.
QCoro::Task<> TwoWrites(SequenceSteps& steps, int reg, std::vector<bool>& went, int& ends,
                        Sequence::StopCheck stop = {}) {
  std::function<void()> atEnd = [&ends] { ++ends; };
  Sequence seq(steps, std::move(atEnd), std::move(stop));
  for (int value : {1, 2}) {
    const bool on = co_await seq.Step(kFnWrite, static_cast<float>(reg), static_cast<float>(value));
    went.push_back(on);
    if (!on) co_return;
  }
}

QCoro::Task<> Both(SequenceSteps& steps, std::vector<bool>& a, std::vector<bool>& b, int& ends) {
  auto first = TwoWrites(steps, 6, a, ends);
  auto second = TwoWrites(steps, 7, b, ends);
  co_await first;
  co_await second;
}

TEST_F(SequenceTest, StepsGoOnWhileTheDriveAnswers) {
  Echo();
  std::vector<bool> went;
  int ends = 0;
  QCoro::waitFor(TwoWrites(*steps, 6, went, ends));
  EXPECT_EQ(went, (std::vector<bool>{true, true}));
  EXPECT_EQ(ends, 1);
  EXPECT_TRUE(reactions.isEmpty());
  EXPECT_EQ(port.requests.size(), 2u);
}

// Once the link is lost nothing more goes to the drive: a sequence that was waiting for the
// link meanwhile sends nothing, while the message is up or after, even if the line has
// recovered (its request would land after the engineer was told the link is lost).
TEST_F(SequenceTest, TheLinkLostReactionRunsOnceAndAWaitingSequenceSendsNothing) {
  for (const bool recovers : {false, true}) {
    SCOPED_TRACE(recovers ? "the line recovers" : "the drive stays silent");
    steps = std::make_unique<SequenceSteps>(window.get(), link, [this](QString message) {
      return React(std::move(message));
    });
    reactions.clear();
    port.requests.clear();
    port.onRequest = [&](const QByteArray& r) {
      if (recovers && static_cast<quint8>(r[3]) == 7) port.Deliver(r);
    };
    std::vector<bool> a, b;
    int ends = 0;
    QCoro::waitFor(Both(*steps, a, b, ends));
    EXPECT_EQ(a, std::vector<bool>{false});
    EXPECT_EQ(b, std::vector<bool>{false});
    EXPECT_EQ(reactions, QStringList{text::kConnectionAndRestart});
    EXPECT_TRUE(steps->dead());
    EXPECT_EQ(ends, 2);
    EXPECT_EQ(port.requests.size(), 12u) << "the first sequence's 12 attempts, nothing of the second";
  }
}

// A window that reports each failure (the error check window) lets a request that was asked
// for before it was disabled make its attempts, and reports that one's failure too.
TEST_F(SequenceTest, AWindowThatReportsEachFailureLetsAWaitingStepTryAndReport) {
  steps = std::make_unique<SequenceSteps>(
      window.get(), link, [this](QString message) { return React(std::move(message)); },
      ExchangePolicy::Guarded(), false, SequenceSteps::AfterLinkLost::ReportEach);
  std::vector<bool> a, b;
  int ends = 0;
  QCoro::waitFor(Both(*steps, a, b, ends));
  EXPECT_EQ(a, std::vector<bool>{false});
  EXPECT_EQ(b, std::vector<bool>{false});
  EXPECT_EQ(reactions, QStringList(2, text::kConnectionAndRestart));
  EXPECT_EQ(ends, 2);
  EXPECT_EQ(port.requests.size(), 24u) << "12 attempts each";
}

TEST_F(SequenceTest, AGoneWindowEndsTheSequenceWithoutItsEndWork) {
  Echo();
  std::vector<bool> went;
  int ends = 0;
  port.onRequest = [&](const QByteArray& r) {
    port.Deliver(r);
    window.reset();  // closed while its first exchange is on the line
  };
  auto task = TwoWrites(*steps, 6, went, ends);
  QCoro::waitFor(task);
  EXPECT_EQ(went, std::vector<bool>{false});
  EXPECT_EQ(ends, 0);
  EXPECT_TRUE(reactions.isEmpty());
}

QCoro::Task<bool> Stopped() { co_return true; }

TEST_F(SequenceTest, AStopCheckEndsTheSequenceAfterItsStep) {
  Echo();
  std::vector<bool> went;
  int ends = 0;
  QCoro::waitFor(TwoWrites(*steps, 6, went, ends, [] { return Stopped(); }));
  EXPECT_EQ(went, std::vector<bool>{false});
  EXPECT_EQ(port.requests.size(), 1u) << "the step's exchange went out, then the stop";
  EXPECT_EQ(ends, 1);
  EXPECT_FALSE(steps->dead());
}

}  // namespace
}  // namespace kelvara
