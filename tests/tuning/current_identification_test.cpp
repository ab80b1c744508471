// Identification of the current loop on synthetic steps of known windings, with the drive's
// measurement noise and quantisation: the parameters come back within 10 %, the delay exact,
// and the probes are asked for where one step cannot tell the unknowns apart.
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
    CurrentGains opening;
    double amps;
  };
  const Case cases[] = {
      {"the default emulator's winding at the factory gains", {3.33, 0.00333, 0.001, 1}, {2000, 100}, 1.0},
      {"a slow winding with a ringing opening", {8.0, 0.003, 0.0004, 1}, {12000, 200}, 1.0},
      {"a fast winding behind two periods of delay", {1.0, 0.01, 0.004, 2}, {300, 40}, 2.0},
      {"P only: the integral is probed", {5.0, 0.002, 0.0008, 1}, {3000, 0}, 1.5},
      {"no delay at all", {2.0, 0.004, 0.002, 0}, {1500, 50}, 1.0},
      {"too much integral", {3.33, 0.00333, 0.001, 1}, {2000, 1000}, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // As a session does: the opening step, then the probes the identification asks for.
    std::uint32_t seed = 7;
    std::vector<CurrentStep> steps = {Record(c.winding, c.opening, c.amps, seed++)};
    CurrentIdentification id = IdentifyCurrentLoop(steps);
    for (int probes = 0; probes < 2; ++probes) {
      const auto probe = PlanCurrentProbe(steps, id);
      if (!probe) break;
      EXPECT_LE(probe->kp, c.opening.kp);
      steps.push_back(Record(c.winding, *probe, c.amps, seed++));
      id = IdentifyCurrentLoop(steps);
    }
    ASSERT_TRUE(id.model) << id.problem.toStdString();
    EXPECT_TRUE(id.separable) << id.problem.toStdString();
    EXPECT_EQ(id.model->delay, c.winding.delay);
    ExpectWithin(id.model->TimeConstantMs(), c.winding.tauMs, 0.10, "time constant");
    ExpectWithin(id.model->kpGain, c.winding.kpGain, 0.10, "Kp's loop gain");
    ASSERT_TRUE(id.model->kiKnown);
    ExpectWithin(id.model->kiGain, c.winding.kiGain, 0.10, "Ki's loop gain");
    EXPECT_LT(id.fitErrorPct, 5.0);
  }
}

TEST(CurrentIdentification, AsksForProbesWhereOneStepCannotSeparateTheUnknowns) {
  const Winding w{3.33, 0.00333, 0.001, 1};
  // The factory gains put the PI zero on the winding's pole: the closed loop is first order
  // whatever the time constant is, so the step alone does not show it.
  std::vector<CurrentStep> steps = {Record(w, {2000, 100}, 1.0, 1)};
  CurrentIdentification id = IdentifyCurrentLoop(steps);
  ASSERT_TRUE(id.model);
  EXPECT_FALSE(id.separable);
  const auto probe = PlanCurrentProbe(steps, id);
  ASSERT_TRUE(probe);
  EXPECT_EQ(probe->ki, 0) << "integral off";
  EXPECT_LE(probe->kp, 2000) << "Kp not raised";
  steps.push_back(Record(w, *probe, 1.0, 2));
  id = IdentifyCurrentLoop(steps);
  if (const auto second = PlanCurrentProbe(steps, id)) {
    EXPECT_LE(second->kp, 2000);
    steps.push_back(Record(w, *second, 1.0, 4));
    id = IdentifyCurrentLoop(steps);
  }
  EXPECT_TRUE(id.separable) << id.problem.toStdString();

  // Never an integral: its scale is unknown, so a small one is tried, below Kp's level.
  steps = {Record(w, {2000, 0}, 1.0, 3)};
  id = IdentifyCurrentLoop(steps);
  ASSERT_TRUE(id.model);
  EXPECT_FALSE(id.model->kiKnown);
  const auto kiProbe = PlanCurrentProbe(steps, id);
  ASSERT_TRUE(kiProbe);
  EXPECT_LE(kiProbe->kp, 2000);
  EXPECT_GT(kiProbe->ki, 0);
  EXPECT_LT(kiProbe->ki, 100 * kiProbe->kp / 2000) << "a third of what would cancel the pole at Kp's scale";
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
