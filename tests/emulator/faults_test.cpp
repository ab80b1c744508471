/*
 * Tests fault injection: ParseFaultSpec reads either a plain decimal count or p= followed by a
 * probability from 0 to 1, FaultTrigger turns one spec into a yes or no per request, and FaultPlan
 * keeps one trigger per fault and returns all their decisions for each request. Count triggers
 * fire on exactly the first N requests, probability triggers replay the same sequence for the same
 * seed, and a plan keeps each fault's draws independent of which other faults are enabled.
 */
#include "emulator/faults.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kelvara::emulator {
namespace {

TEST(FaultSpecTest, ParsesCountsAndProbabilities) {
  struct Case {
    const char* text;
    FaultSpec::Kind kind;
    std::uint64_t count;
    double probability;
  };
  // The full 64-bit range is a valid count, and a probability may omit its leading zero.
  for (const Case& c : {Case{"0", FaultSpec::Kind::kCount, 0, 0}, Case{"2", FaultSpec::Kind::kCount, 2, 0},
                        Case{"18446744073709551615", FaultSpec::Kind::kCount, 18446744073709551615ull, 0},
                        Case{"p=0.25", FaultSpec::Kind::kProbability, 0, 0.25},
                        Case{"p=.5", FaultSpec::Kind::kProbability, 0, 0.5},
                        Case{"p=0", FaultSpec::Kind::kProbability, 0, 0},
                        Case{"p=1", FaultSpec::Kind::kProbability, 0, 1}}) {
    SCOPED_TRACE(c.text);
    std::string error;
    auto spec = ParseFaultSpec(c.text, &error);
    ASSERT_TRUE(spec.has_value()) << error;
    EXPECT_EQ(spec->kind, c.kind);
    EXPECT_EQ(spec->count, c.count);
    EXPECT_DOUBLE_EQ(spec->probability, c.probability);
  }
}

TEST(FaultSpecTest, RejectsMalformedSpecs) {
  // The p= prefix is required and lower-case, the probability must be plain decimal within 0 to 1,
  // and 2^64 overflows the count.
  for (const char* text : {"", "x", "-1", "2x", "0.5", "p=", "p=1.5", "p=-0.1", "p=abc", "p=1e-3", "p=nan", "P=0.5",
                           "18446744073709551616"}) {
    SCOPED_TRACE(text);
    std::string error;
    EXPECT_FALSE(ParseFaultSpec(text, &error).has_value());
    // The message must quote the rejected text itself.
    EXPECT_NE(error.find(text), std::string::npos) << error;
  }
}

// The trigger is taken by value, so each call draws from a fresh copy.
std::vector<bool> Draw(FaultTrigger trigger, int n) {
  std::vector<bool> hits;
  for (int i = 0; i < n; ++i) hits.push_back(trigger.Next());
  return hits;
}

FaultSpec Probability(double p) { return {FaultSpec::Kind::kProbability, 0, p}; }

TEST(FaultTriggerTest, CountHitsExactlyTheFirstRequests) {
  EXPECT_EQ(Draw(FaultTrigger({FaultSpec::Kind::kCount, 2, 0}, 1, 1), 5),
            (std::vector<bool>{true, true, false, false, false}));
  EXPECT_EQ(Draw(FaultTrigger({FaultSpec::Kind::kCount, 0, 0}, 1, 1), 3), std::vector<bool>(3, false));
  EXPECT_EQ(Draw(FaultTrigger(), 3), std::vector<bool>(3, false));
}

TEST(FaultTriggerTest, ProbabilityIsReproducibleForASeed) {
  EXPECT_EQ(Draw(FaultTrigger(Probability(0.5), 42, 1), 200), Draw(FaultTrigger(Probability(0.5), 42, 1), 200));
  EXPECT_NE(Draw(FaultTrigger(Probability(0.5), 42, 1), 200), Draw(FaultTrigger(Probability(0.5), 43, 1), 200));
}

TEST(FaultTriggerTest, ProbabilityExtremesAndRate) {
  EXPECT_EQ(Draw(FaultTrigger(Probability(0), 7, 1), 500), std::vector<bool>(500, false));
  EXPECT_EQ(Draw(FaultTrigger(Probability(1), 7, 1), 500), std::vector<bool>(500, true));
  // At p = 0.25 the expected count over 4000 draws is 1000; the bounds allow 200 either way.
  const std::vector<bool> hits = Draw(FaultTrigger(Probability(0.25), 7, 1), 4000);
  const auto count = std::count(hits.begin(), hits.end(), true);
  EXPECT_GT(count, 800);
  EXPECT_LT(count, 1200);
}

TEST(FaultPlanTest, OneFaultDoesNotShiftAnother) {
  FaultSpecs drop_only;
  drop_only.drop = Probability(0.3);
  FaultSpecs both = drop_only;
  both.corrupt_crc = Probability(0.3);
  // Both plans share seed 9, so the drop decisions must match request for request whether or not
  // corrupt_crc is also drawing.
  FaultPlan a(drop_only, 9);
  FaultPlan b(both, 9);
  bool any_corrupt = false;
  for (int i = 0; i < 300; ++i) {
    const FaultDecision x = a.Next();
    const FaultDecision y = b.Next();
    ASSERT_EQ(x.drop, y.drop) << "request " << i;
    EXPECT_FALSE(x.corrupt_crc);
    any_corrupt |= y.corrupt_crc;
  }
  // Confirms corrupt_crc really fired, so the match above is not met only because the second fault
  // never drew.
  EXPECT_TRUE(any_corrupt);
}

TEST(FaultPlanTest, AWriteOnlyFaultCountsWritesAlone) {
  FaultSpecs specs;
  specs.drop_write = {FaultSpec::Kind::kCount, 2, 0};
  FaultPlan plan(specs, 1);
  // Writes come at indices 1, 4 and 5; with a count of 2 the first two writes, 1 and 4, are hit
  // and 5 is not, because the reads in between never use up the count.
  const bool writes[] = {false, true, false, false, true, true};
  const bool hit[] = {false, true, false, false, true, false};
  for (std::size_t i = 0; i < std::size(writes); ++i) {
    const FaultDecision d = plan.Next(writes[i]);
    EXPECT_EQ(d.drop_write, hit[i]) << i;
    EXPECT_FALSE(d.drop) << i;
  }
}

TEST(FaultPlanTest, EachFaultReadsItsOwnSpec) {
  FaultSpecs specs;
  specs.drop = {FaultSpec::Kind::kCount, 1, 0};
  specs.corrupt_crc = {FaultSpec::Kind::kCount, 2, 0};
  specs.wrong_device = {FaultSpec::Kind::kCount, 3, 0};
  specs.late = {FaultSpec::Kind::kCount, 4, 0};
  specs.surplus = {FaultSpec::Kind::kCount, 5, 0};
  FaultPlan plan(specs, 1);
  // Counts 1 to 5 form a staircase: request i hits exactly the faults whose count is above i, so
  // request 5 hits none.
  for (int i = 0; i < 6; ++i) {
    const FaultDecision d = plan.Next();
    EXPECT_EQ(d.drop, i < 1);
    EXPECT_EQ(d.corrupt_crc, i < 2);
    EXPECT_EQ(d.wrong_device, i < 3);
    EXPECT_EQ(d.late, i < 4);
    EXPECT_EQ(d.surplus, i < 5);
  }
}

}  // namespace
}  // namespace kelvara::emulator
