// Identification of the current loop on synthetic steps of known windings, with the drive's
// measurement noise and quantisation: from a session's steps the parameters come back within
// 10 % and the delay exact; a step whose integral cancels the winding's pole shows only the
// loop gain, which is what gains that keep them cancelling need.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "tuning/current_model.h"

namespace kelvara::tuning {
namespace {

struct Winding {
  double tauMs, kpGain, kiGain;
  int delay;
};

// An independent rendering of a PI loop on an R-L winding, sampled every 50 us, with
// triangular noise of +-0.6 quantum and rounding to the quantum (1/24.576 A).
CurrentStep Record(const Winding& w, CurrentGains g, double amps, std::uint32_t seed) {
  constexpr double kPeriodMs = 0.05, kQuantum = 1.0 / 24.576;
  const double p = std::exp(-kPeriodMs / w.tauMs);
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-0.5, 0.5);
  const double r = std::round(amps / kQuantum) * kQuantum;
  std::vector<double> pending(static_cast<std::size_t>(w.delay), 0.0);
  double i = 0, integral = 0;
  CurrentStep s;
  s.gains = g;
  s.amplitude = r;
  for (int k = 0; k < 200; ++k) {
    const double e = r - i;
    integral += g.ki * w.kiGain * e;
    double v = g.kp * w.kpGain * e + integral;
    if (!pending.empty()) {
      pending.push_back(v);
      v = pending.front();
      pending.erase(pending.begin());
    }
    i = p * i + (1 - p) * v;
    const double noisy = i + (u(rng) + u(rng)) * 1.2 * kQuantum;
    s.samples.push_back(std::round(noisy / kQuantum) * kQuantum);
  }
  return s;
}

void ExpectWithin(double found, double truth, double tolerance, const char* what) {
  EXPECT_NEAR(found / truth, 1.0, tolerance) << what << ": found " << found << ", true " << truth;
}

TEST(CurrentIdentification, RecoversKnownWindingsFromNoisyQuantisedSteps) {
  struct Case {
    const char* name;
    Winding winding;
    std::vector<CurrentGains> gains;
    double amps;
  };
  // Steps that show the winding: a loop slow enough, or an integral far enough off the pole,
  // for the winding's own time constant to show beside the loop gain.
  const Case cases[] = {
      {"the default emulator's winding: the factory step and one without integral", {3.33, 0.00333, 0.001, 1},
       {{2000, 100}, {500, 0}}, 1.0},
      {"a slow winding with a ringing opening, then a slow loop with and without integral", {8.0, 0.003, 0.0004, 1},
       {{12000, 200}, {3000, 0}, {500, 25}}, 1.0},
      {"a fast winding behind two periods of delay", {1.0, 0.01, 0.004, 2}, {{300, 40}, {150, 0}}, 2.0},
      {"no delay at all", {2.0, 0.004, 0.002, 0}, {{1500, 50}, {400, 0}}, 1.0},
      {"too much integral, then less", {3.33, 0.00333, 0.001, 1}, {{2000, 1000}, {4000, 500}}, 1.0},
      {"the integral switched on", {5.0, 0.002, 0.0008, 1}, {{3000, 0}, {3000, 60}}, 1.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::uint32_t seed = 7;
    std::vector<CurrentStep> steps;
    for (const CurrentGains& g : c.gains) steps.push_back(Record(c.winding, g, c.amps, seed++));
    const CurrentIdentification id = IdentifyCurrentLoop(steps);
    ASSERT_TRUE(id.model) << id.problem.toStdString();
    EXPECT_EQ(id.model->delay, c.winding.delay);
    ExpectWithin(id.model->TimeConstantMs(), c.winding.tauMs, 0.10, "time constant");
    ExpectWithin(id.model->kpGain, c.winding.kpGain, 0.10, "Kp's loop gain");
    ASSERT_TRUE(id.model->kiKnown);
    ExpectWithin(id.model->kiGain, c.winding.kiGain, 0.10, "Ki's loop gain");
    EXPECT_LT(id.fitErrorPct, 5.0);
  }
}

TEST(CurrentIdentification, AStepWithTheIntegralOnThePoleShowsOnlyTheLoopGain) {
  // The factory gains put the PI zero on the winding's pole: the closed loop is first order
  // whatever the time constant is, so the step alone does not show it...
  const Winding w{3.33, 0.00333, 0.001, 1};
  const std::vector<CurrentStep> steps = {Record(w, {2000, 100}, 1.0, 1)};
  const CurrentIdentification id = IdentifyCurrentLoop(steps);
  ASSERT_TRUE(id.model);
  EXPECT_FALSE(id.separable);
  // ...but it does show the loop gain with which pole and zero cancel, and so the response to
  // gains that keep them cancelling: twice the gains, twice as fast.
  const CurrentStep doubled = Record(w, {4000, 200}, 1.0, 2);
  const std::vector<double> predicted = SimulateStep(*id.model, {4000, 200}, doubled.amplitude, 200);
  double sum = 0;
  for (std::size_t k = 0; k < predicted.size(); ++k) sum += std::pow(predicted[k] - doubled.samples[k], 2);
  EXPECT_LT(std::sqrt(sum / 200) / doubled.amplitude, 0.03);
}

TEST(CurrentIdentification, RefusesStepsThatSayNothing) {
  CurrentStep flat;
  flat.gains = {2000, 100};
  flat.amplitude = 0;
  flat.samples.assign(200, 0.0);
  const std::vector<CurrentStep> steps = {flat};
  const CurrentIdentification id = IdentifyCurrentLoop(steps);
  EXPECT_FALSE(id.model);
  EXPECT_FALSE(id.problem.isEmpty());
  EXPECT_FALSE(IdentifyCurrentLoop({}).model);
}

}  // namespace
}  // namespace kelvara::tuning
