// The latency a line is learned to need: what late replies teach, the bound, and how replies
// that keep coming early unlearn it.
#include "link/latency_learner.h"

#include <gtest/gtest.h>

#include <vector>

#include "link/link_clock.h"

namespace kelvara {
namespace {

// What the link saw of one reply, `times` times over.
struct Seen {
  enum Kind { Late, ByHalfway, AfterHalfway } kind;
  qint64 latenessNs = 0;  // for Late
  int times = 1;
};

Seen Late(qint64 ns) { return {Seen::Late, ns}; }
Seen Early(int times) { return {Seen::ByHalfway, 0, times}; }
Seen NotEarly() { return {Seen::AfterHalfway}; }

struct LearnCase {
  const char* name;
  std::vector<Seen> seen;
  int latencyMs;
  int halfwayMs;
  int halvings;  // how many of the early replies reported halving it
};

void PrintTo(const LearnCase& c, std::ostream* os) { *os << c.name; }

class Learning : public ::testing::TestWithParam<LearnCase> {};

TEST_P(Learning, EndsAtTheLatencyItsRepliesTaught) {
  const auto& c = GetParam();
  LatencyLearner learner;
  int halvings = 0;
  for (const Seen& s : c.seen) {
    for (int i = 0; i < s.times; ++i) {
      switch (s.kind) {
        case Seen::Late: learner.ReplyLate(s.latenessNs); break;
        case Seen::ByHalfway: halvings += learner.ReplyByHalfway() ? 1 : 0; break;
        case Seen::AfterHalfway: learner.ReplyAfterHalfway(); break;
      }
    }
  }
  EXPECT_EQ(learner.latencyMs(), c.latencyMs);
  EXPECT_EQ(learner.halfwayMs(), c.halfwayMs);
  EXPECT_EQ(halvings, c.halvings);
}

constexpr qint64 kMs = kNsPerMs;

INSTANTIATE_TEST_SUITE_P(
    Replies, Learning,
    ::testing::Values(
        LearnCase{"NothingSeen", {}, 0, 0, 0},
        LearnCase{"ALateReplyIsWaitedForTwice", {Late(4 * kMs + kMs / 2)}, 10, 5, 0},
        LearnCase{"LatenessRoundsUpToAWholeMillisecond", {Late(1)}, 2, 1, 0},
        // Complete before the poll that would have missed it: not late, and never a negative
        // latency that would shorten every wait.
        LearnCase{"NoLatenessTeachesNothing", {Late(0), Late(-3 * kMs)}, 0, 0, 0},
        LearnCase{"LatenessAddsToWhatWasLearned", {Late(3 * kMs), Late(2 * kMs)}, 16, 8, 0},
        LearnCase{"BoundedForAVeryLateReply", {Late(200 * kMs)}, 32, 16, 0},
        LearnCase{"BoundedWhenLatenessAddsUp", {Late(10 * kMs), Late(10 * kMs)}, 32, 16, 0},
        LearnCase{"EightEarlyRepliesHalveIt", {Late(5 * kMs), Early(8)}, 5, 2, 1},
        LearnCase{"SevenDoNot", {Late(5 * kMs), Early(7)}, 10, 5, 0},
        LearnCase{"AReplyAfterHalfwayBreaksTheRun",
                  {Late(5 * kMs), Early(7), NotEarly(), Early(7)}, 10, 5, 0},
        LearnCase{"ARunCountsAfterTheBreak",
                  {Late(5 * kMs), Early(7), NotEarly(), Early(8)}, 5, 2, 1},
        LearnCase{"ALateReplyRestartsTheRun", {Late(1), Early(7), Late(1), Early(7)}, 6, 3, 0},
        LearnCase{"EarlyRepliesBringItDownToNothing", {Late(5 * kMs), Early(40)}, 0, 0, 4},
        LearnCase{"NothingLearnedNothingToHalve", {Early(20), NotEarly(), Early(20)}, 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelvara
