// Identification of the position loop on synthetic captures of known loops: the capture is
// rendered tick by tick from a known model (encoder counts whole, the current quantised to
// the drive's raw unit with noise on it) and sampled as the trace samples it. From a
// session's captures at different gains the load, the friction and every register's scale
// come back within 10 % (the friction of a short fast move within 25 %); one capture shows
// the load.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "tuning/position_model.h"

namespace kelvara::tuning {
namespace {

MoveCapture Render(const PositionModel& truth, const PositionGains& g, const MoveProfile& profile, int ticksPerSample,
                   std::uint32_t seed) {
  MoveCapture c;
  c.gains = g;
  c.samplePeriodMs = ticksPerSample * kTickMs;
  c.profile = profile;
  const std::size_t samples = 200;
  const TickReference ref = GenerateReference(profile, ticksPerSample, samples * ticksPerSample);
  c.error.assign(samples, 0.0);
  c.current.assign(samples, 0.0);
  for (std::size_t i = 0; i < samples; ++i) c.reference.push_back(ref.position[(i + 1) * ticksPerSample - 1]);
  const MovePrediction p = PredictMove(truth, g, c, 2, &ref);
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-0.5, 0.5);
  constexpr double kRawMilliamps = 1000.0 / 24.576;
  c.error = p.error;
  for (std::size_t i = 0; i < samples; ++i) {
    const double noisy = p.current[i] + (u(rng) + u(rng)) * 1.2 * kRawMilliamps;
    c.current[i] = std::round(noisy / kRawMilliamps) * kRawMilliamps;
  }
  return c;
}

TEST(PositionIdentificationSynthetic, RecoversKnownLoopsWithinTenPercent) {
  struct Case {
    const char* name;
    PositionModel truth;
    // A session's moves: the register scales show apart only across different gains.
    std::vector<PositionGains> gains;
    MoveProfile profile;
    int ticksPerSample;
    // The friction is a few per cent of the current in a fast move, and shows less.
    double frictionTolerance = 0.10;
  };
  PositionModel light;
  light.inertia = 19000;
  light.coulomb = 125;
  light.viscous = 1;
  light.kpScale = 0.015;
  light.kdScale = 2.5;
  light.kaffScale = 0.19;
  light.kdKnown = light.kaffKnown = true;
  light.currentLag = 0.9;
  light.derivativeFilter = 1.0 / 3;
  PositionModel heavy = light;
  heavy.inertia = 95000;
  heavy.coulomb = 200;
  heavy.viscous = 5;
  heavy.kpScale = 0.03;
  heavy.kdScale = 5;
  heavy.kaffScale = 0.3;
  heavy.currentLag = 2.5;
  const Case cases[] = {
      {"a light load, 2.5 ms samples", light, {{600, 0, 200, 200}, {1500, 0, 500, 700}, {3000, 0, 700, 1000}},
       {3, 1000, 4000, 200}, 5},
      {"a heavy load, 2.5 ms samples", heavy, {{600, 0, 200, 900}, {2000, 0, 800, 2000}, {4000, 0, 1200, 3100}},
       {3, 1000, 4000, 200}, 5},
      {"a light load, 1 ms samples, a short fast move", light,
       {{1500, 0, 500, 300}, {3000, 0, 900, 1000}, {4500, 0, 1200, 1100}},
       {10, 2000, 3000, 100}, 2, 0.25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<MoveCapture> captures;
    std::uint32_t seed = 11;
    for (const PositionGains& g : c.gains) captures.push_back(Render(c.truth, g, c.profile, c.ticksPerSample, seed++));
    const PositionIdentification id = IdentifyPositionLoop(captures);
    ASSERT_TRUE(id.model) << id.problem.toStdString();
    const PositionModel& m = *id.model;
    EXPECT_NEAR(m.inertia / c.truth.inertia, 1.0, 0.10) << "inertia " << m.inertia;
    EXPECT_NEAR(m.kpScale / c.truth.kpScale, 1.0, 0.10) << "Kp's scale " << m.kpScale;
    EXPECT_NEAR(m.kdScale / c.truth.kdScale, 1.0, 0.10) << "Kd's scale " << m.kdScale;
    EXPECT_NEAR(m.kaffScale / c.truth.kaffScale, 1.0, 0.10) << "Kaff's scale " << m.kaffScale;
    EXPECT_NEAR(m.coulomb / c.truth.coulomb, 1.0, c.frictionTolerance) << "friction " << m.coulomb;
    EXPECT_TRUE(m.kdKnown && m.kaffKnown);
    EXPECT_FALSE(m.kiKnown) << "no capture with Ki above 0";
    EXPECT_LT(id.fitErrorPct, 10.0);
  }
}

TEST(PositionIdentificationSynthetic, OneCaptureFindsTheLoad) {
  // One move cannot tell the proportional gain's share of the current from the
  // feed-forward's when both follow the acceleration; the load it shows all the same.
  PositionModel truth;
  truth.inertia = 19000;
  truth.coulomb = 125;
  truth.viscous = 1;
  truth.kpScale = 0.015;
  truth.kdScale = 2.5;
  truth.kaffScale = 0.19;
  truth.kdKnown = truth.kaffKnown = true;
  truth.currentLag = 0.9;
  truth.derivativeFilter = 1.0 / 3;
  const MoveCapture c = Render(truth, {1500, 0, 500, 700}, {3, 1000, 4000, 200}, 5, 3);
  const PositionIdentification id = IdentifyPositionLoop(c);
  ASSERT_TRUE(id.model) << id.problem.toStdString();
  EXPECT_NEAR(id.model->inertia / truth.inertia, 1.0, 0.10);
  EXPECT_LT(id.fitErrorPct, 10.0) << "it reproduces the move it was fitted to";
}

}  // namespace
}  // namespace kelvara::tuning
