// Step figures against responses whose figures are known in closed form, and against the
// captures that must give no figure rather than a wrong one.
#include "trace/step_figures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/qt_print.h"
#include "trace/current_units.h"
#include "trace/split_trace.h"
#include "drive/opening_profile.h"
#include "windows/position/move_simulation.h"

namespace kelvara {
namespace {

constexpr double kPi = std::numbers::pi;

// ---- The current step ---------------------------------------------------------------------

using Response = std::function<double(double)>;  // amperes at time t in samples

Response FirstOrder(double gain, double tau) {
  return [=](double t) { return gain * (1 - std::exp(-t / tau)); };
}

// Unit step of a second-order system with damping zeta and natural frequency wn (rad/sample).
Response SecondOrder(double zeta, double wn) {
  const double wd = wn * std::sqrt(1 - zeta * zeta);
  return [=](double t) {
    return 1 - std::exp(-zeta * wn * t) *
                   (std::cos(wd * t) + zeta / std::sqrt(1 - zeta * zeta) * std::sin(wd * t));
  };
}

// A small deterministic noise in -amplitude..amplitude.
double Noise(int k, double amplitude) {
  const double u = std::sin(k * 12.9898 + 78.233) * 43758.5453;
  return (2 * (u - std::floor(u)) - 1) * amplitude;
}

std::vector<float> Sample(const Response& y, int n, double noise = 0, double quantum = 0) {
  std::vector<float> s;
  for (int k = 0; k < n; ++k) {
    double v = y(k) + Noise(k, noise);
    if (quantum > 0) v = std::round(v / quantum) * quantum;
    s.push_back(static_cast<float>(v));
  }
  return s;
}

// The exact figures of a response from its formula, on a grid 1000 times finer than the
// samples (in samples; `final` is the settled value).
struct Exact {
  double rise, overshootPct, settling;
};
Exact ExactFigures(const Response& y, double final, int n) {
  constexpr double dt = 0.001;
  std::optional<double> t10, t90;
  double peak = 0, lastOutside = 0;
  for (double t = 0; t < n; t += dt) {
    const double v = y(t);
    if (!t10 && v >= 0.1 * final) t10 = t;
    if (!t90 && v >= 0.9 * final) t90 = t;
    peak = std::max(peak, v - final);
    if (std::abs(v - final) > 0.02 * std::abs(final)) lastOutside = t;
  }
  return {*t90 - *t10, peak / final * 100, lastOutside};
}

constexpr double kT = kCurrentStepSampleMs;

struct StepCase {
  std::string name;
  std::vector<float> samples;
  double target = 1;
  double resolution = 0;
  ClipLimits limits{};
  // Expected figures in ms and %; nullopt: not computable. Tolerances beside them.
  std::optional<double> rise{}, overshoot{}, settling{}, steadyError{};
  double riseTol = 0, overshootTol = 0, settlingTol = 0, errorTol = 0;
};

StepCase Case(std::string name, std::vector<float> samples, double target = 1,
              double resolution = 0, ClipLimits limits = {}) {
  StepCase c;
  c.name = std::move(name);
  c.samples = std::move(samples);
  c.target = target;
  c.resolution = resolution;
  c.limits = limits;
  return c;
}

std::ostream& operator<<(std::ostream& os, const StepCase& c) { return os << c.name; }

std::vector<StepCase> StepCases() {
  std::vector<StepCase> cases;
  const double tau = 10;  // samples
  {
    // First order: rise tau ln 9, settling tau ln 50, no overshoot.
    StepCase c = Case("FirstOrder", Sample(FirstOrder(1, tau), 200), 1, 0);
    c.rise = tau * std::log(9.0) * kT;
    c.overshoot = 0;
    c.settling = tau * std::log(50.0) * kT;
    c.steadyError = 0;
    c.riseTol = 0.01 * kT;
    c.overshootTol = 1e-6;
    c.settlingTol = 0.05 * kT;
    c.errorTol = 1e-4;
    cases.push_back(c);
  }
  {
    // Second order, damping 0.3: overshoot exp(-zeta pi / sqrt(1 - zeta^2)) = 37.2 %.
    const double zeta = 0.3;
    const double wn = 0.15;
    const Response y = SecondOrder(zeta, wn);
    const Exact e = ExactFigures(y, 1, 200);
    StepCase c = Case("SecondOrderUnderdamped", Sample(y, 200), 1, 0);
    c.rise = e.rise * kT;
    c.overshoot = std::exp(-zeta * kPi / std::sqrt(1 - zeta * zeta)) * 100;
    c.settling = e.settling * kT;
    c.steadyError = 0;
    c.riseTol = 0.02 * kT;
    c.overshootTol = 0.05;
    c.settlingTol = 0.5 * kT;  // the crossing between two samples, by a straight line
    c.errorTol = 0.05;
    cases.push_back(c);
    EXPECT_NEAR(*c.overshoot, 37.2, 0.05);
  }
  {
    // A P-only loop settles short of the amplitude: 10 % steady-state error; the other
    // figures refer to where it settles.
    StepCase c = Case("SettlesShort", Sample(FirstOrder(0.9, tau), 200), 1, 0);
    c.rise = tau * std::log(9.0) * kT;
    c.overshoot = 0;
    c.settling = tau * std::log(50.0) * kT;
    c.steadyError = 10;
    c.riseTol = 0.01 * kT;
    c.overshootTol = 1e-6;
    c.settlingTol = 0.05 * kT;
    c.errorTol = 1e-3;
    cases.push_back(c);
  }
  {
    // Noise of 0.5 % of the step moves the band crossings by a few samples at most.
    StepCase c = Case("FirstOrderWithNoise", Sample(FirstOrder(1, tau), 200, 0.005), 1, 0);
    c.rise = tau * std::log(9.0) * kT;
    c.overshoot = 0.5;
    c.settling = tau * std::log(50.0) * kT;
    c.steadyError = 0;
    c.riseTol = 0.5 * kT;
    c.overshootTol = 0.5;
    c.settlingTol = 3 * kT;
    c.errorTol = 0.3;
    cases.push_back(c);
  }
  {
    // As the drive records it: whole raw units of 1/24.576 A. The band (2 % of 1 A) is
    // finer than a unit, so it is widened to one and the response still settles.
    StepCase c =
        Case("QuantisedToRawUnits",
             Sample(FirstOrder(CommandedStepAmps(1.0f), tau), 200, 0, kCurrentResolutionAmps),
             CommandedStepAmps(1.0f), kCurrentResolutionAmps);
    // 1 A is sent as 25 units. Inside one unit of them from the first sample that shows 24,
    // which a true 23.5 rounds to: 25 exp(-t / tau) <= 1.5.
    c.rise = tau * std::log(9.0) * kT;
    c.overshoot = 0;
    c.settling = std::ceil(tau * std::log(25 / 1.5)) * kT;
    c.steadyError = 0;
    c.riseTol = 1.5 * kT;
    c.overshootTol = 1e-6;
    c.settlingTol = 1e-6;
    c.errorTol = 0.5;
    cases.push_back(c);
  }
  // Nothing honest to say:
  cases.push_back(Case("Ramp", Sample([](double t) { return t / 200; }, 200), 1, 0));
  cases.push_back(Case("RecordingEndsBeforeSettled", Sample(FirstOrder(1, 100), 200), 1, 0));
  cases.push_back(Case("NoiseWiderThanBand", Sample(FirstOrder(1, tau), 200, 0.05), 1, 0));
  {
    std::vector<float> clipped = Sample(SecondOrder(0.3, 0.15), 200);
    for (float& v : clipped) v = std::min(v, 1.2f);
    cases.push_back(Case("ClippedPeak", clipped, 1, 0, {-1.2f, 1.2f}));
  }
  cases.push_back(Case("TooShort", Sample(FirstOrder(1, 1), 5), 1, 0));
  cases.push_back(Case("FlatWithoutStep", std::vector<float>(200, 0.0f), 0, 0));
  {
    // The drive did not follow at all: that is a 100 % steady-state error, and no shape.
    StepCase c = Case("FlatAgainstStep", std::vector<float>(200, 0.0f), 1, kCurrentResolutionAmps);
    c.steadyError = 100;
    c.errorTol = 1e-9;
    cases.push_back(c);
  }
  {
    // The first sample is already past 10 %: the rise began before the recording.
    StepCase c = Case("RiseBeforeRecording",
                      Sample([&](double t) { return FirstOrder(1, tau)(t + 5); }, 200), 1, 0);
    c.overshoot = 0;
    c.settling = (tau * std::log(50.0) - 5) * kT;
    c.steadyError = 0;
    c.overshootTol = 1e-6;
    c.settlingTol = 0.05 * kT;
    c.errorTol = 1e-4;
    cases.push_back(c);
  }
  return cases;
}

class CurrentStepFiguresTest : public ::testing::TestWithParam<StepCase> {};

void ExpectFigure(const char* what, std::optional<double> got, std::optional<double> want,
                  double tol) {
  if (!want) {
    EXPECT_FALSE(got) << what << " should not be computable, got " << *got;
    return;
  }
  ASSERT_TRUE(got) << what << " should be computable";
  EXPECT_NEAR(*got, *want, tol) << what;
}

TEST_P(CurrentStepFiguresTest, MatchesTheKnownAnswer) {
  const StepCase& c = GetParam();
  CurrentStepCapture capture;
  capture.samples = c.samples;
  capture.targetAmps = c.target;
  capture.resolutionAmps = c.resolution;
  capture.limits = c.limits;
  const CurrentStepFigures f = ComputeCurrentStepFigures(capture);
  ExpectFigure("rise", f.riseMs, c.rise, c.riseTol);
  ExpectFigure("overshoot", f.overshootPct, c.overshoot, c.overshootTol);
  ExpectFigure("settling", f.settlingMs, c.settling, c.settlingTol);
  ExpectFigure("steady-state error", f.steadyStateErrorPct, c.steadyError, c.errorTol);
}

INSTANTIATE_TEST_SUITE_P(Responses, CurrentStepFiguresTest, ::testing::ValuesIn(StepCases()),
                         [](const auto& info) { return info.param.name; });

TEST(CurrentStepFigures, WidensTheBandOnlyWhenTwoPercentIsFinerThanOneUnit) {
  CurrentStepCapture capture;
  const std::vector<float> big = Sample(FirstOrder(4.0, 10), 200);
  capture.samples = big;
  capture.targetAmps = 4;
  CurrentStepFigures f = ComputeCurrentStepFigures(capture);
  EXPECT_FALSE(f.bandWidened);
  EXPECT_NEAR(f.settleBandAmps, 0.08, 1e-4);

  const std::vector<float> small = Sample(FirstOrder(0.5, 10), 200);
  capture.samples = small;
  capture.targetAmps = 0.5;
  f = ComputeCurrentStepFigures(capture);
  EXPECT_TRUE(f.bandWidened);
  EXPECT_DOUBLE_EQ(f.settleBandAmps, kCurrentResolutionAmps);
}

TEST(CurrentStepFigures, ANegativeStepIsMeasuredLikeAPositiveOne) {
  const Response y = SecondOrder(0.3, 0.15);
  const std::vector<float> up = Sample(y, 200);
  const std::vector<float> down = Sample([&](double t) { return -y(t); }, 200);
  CurrentStepCapture capture;
  capture.resolutionAmps = 0;
  capture.samples = up;
  capture.targetAmps = 1;
  const CurrentStepFigures a = ComputeCurrentStepFigures(capture);
  capture.samples = down;
  capture.targetAmps = -1;
  const CurrentStepFigures b = ComputeCurrentStepFigures(capture);
  ASSERT_TRUE(a.overshootPct && b.overshootPct && a.riseMs && b.riseMs && a.settlingMs &&
              b.settlingMs);
  EXPECT_DOUBLE_EQ(*a.overshootPct, *b.overshootPct);
  EXPECT_DOUBLE_EQ(*a.riseMs, *b.riseMs);
  EXPECT_DOUBLE_EQ(*a.settlingMs, *b.settlingMs);
}

TEST(CurrentStepFigures, CommandedAmplitudeIsTheRoundedRegisterValue) {
  EXPECT_DOUBLE_EQ(CommandedStepAmps(0.5f), 12 / 24.576);  // 12.288 is sent as 12
  EXPECT_DOUBLE_EQ(CommandedStepAmps(7.5f), 184 / 24.576);
  EXPECT_DOUBLE_EQ(CommandedStepAmps(0.0f), 0.0);
}

TEST(CurrentStepFigures, SaturatedRawSamplesCountAsClipped) {
  const ClipLimits limits = CurrentStepLimits();
  EXPECT_TRUE(limits.Clipped(RawToMilliamps(32767) / 1000.0f));
  EXPECT_TRUE(limits.Clipped(RawToMilliamps(-32768) / 1000.0f));
  EXPECT_FALSE(limits.Clipped(RawToMilliamps(32766) / 1000.0f));
}

// ---- The position test move ---------------------------------------------------------------

// A hand-made test move, 5 ms per sample, 4000 counts per revolution, top speed 1000 r/min
// (333.3 counts per sample): at rest for samples 0..5, forward 6..59 (ramp up 6..15, cruise,
// ramp down 50..59), at rest 60..139, back from 140 on. The error is 50 while moving with a
// peak of 120 at sample 30, and after the move an exponential decay from -200 with a time
// constant of 4 samples; the velocity follows the reference with an 8 % overshoot at 16;
// the current is a sine of 900 mA peak with a 40-sample period.
struct MoveFixture {
  static constexpr int n = 200;
  static constexpr double T = 5;
  static constexpr double topDelta = 1000.0 * 4000 / 60000 * T;  // counts per sample
  static constexpr int moveEnd = 59;                             // first sample at the end
  static constexpr double e0 = -200, tau = 4;

  std::vector<float> ref, err, vel, cur;

  MoveFixture() {
    std::vector<double> delta(n, 0.0);
    for (int k = 6; k < 60; ++k) {
      if (k < 16)
        delta[k] = topDelta * (k - 5) / 10.0;
      else if (k < 50)
        delta[k] = topDelta;
      else
        delta[k] = topDelta * (60 - k) / 11.0;
    }
    for (int k = 140; k < n; ++k) delta[k] = -topDelta * std::min(1.0, (k - 139) / 10.0);
    double s = 0;
    for (int k = 0; k < n; ++k) {
      s += delta[k];
      ref.push_back(static_cast<float>(s));
      const double rpm = delta[k] / T * 60000 / 4000;
      vel.push_back(static_cast<float>(k == 16 ? 1080.0 : rpm));
      double e = 0;
      if (k >= 6 && k < 60) e = k == 30 ? 120 : 50;
      if (k >= 60 && k < 140) e = e0 * std::exp(-(k - moveEnd) / tau);
      if (k >= 140) e = -50;
      err.push_back(static_cast<float>(e));
      cur.push_back(static_cast<float>(900 * std::sin(2 * kPi * k / 40)));
    }
  }

  PositionCapture Capture() const {
    PositionCapture c;
    c.error = err;
    c.velocity = vel;
    c.current = cur;
    c.reference = ref;
    c.samplePeriodMs = T;
    c.topSpeedRpm = 1000;
    c.countsPerRev = 4000;
    c.settleBandCounts = 4;
    return c;
  }
};

TEST(PositionFigures, KnownMove) {
  const MoveFixture m;
  const PositionFigures f = ComputePositionFigures(m.Capture());
  ASSERT_TRUE(f.peakErrorMovingCounts && f.peakErrorStandstillCounts && f.velocityOvershootPct &&
              f.settlingMs && f.peakCurrentMilliamps && f.rmsCurrentMilliamps && f.peakErrorCounts);
  EXPECT_DOUBLE_EQ(*f.peakErrorMovingCounts, 120);
  EXPECT_NEAR(*f.peakErrorStandstillCounts, 200 * std::exp(-1 / m.tau), 1e-3);
  EXPECT_NEAR(*f.peakErrorCounts, 200 * std::exp(-1 / m.tau), 1e-3);
  EXPECT_NEAR(*f.velocityOvershootPct, 8.0, 1e-4);
  // Back inside +-4 counts after tau ln(200 / 4) samples.
  EXPECT_NEAR(*f.settlingMs, m.tau * std::log(50.0) * m.T, 0.5 * m.T);
  EXPECT_FALSE(f.notSettledWithinMs);
  EXPECT_NEAR(*f.peakCurrentMilliamps, 900, 1e-3);
  EXPECT_NEAR(*f.rmsCurrentMilliamps, 900 / std::sqrt(2.0), 1e-3);
  EXPECT_EQ(f.settleBandCounts, 4);
}

TEST(PositionFigures, AWiderBandSettlesSooner) {
  const MoveFixture m;
  PositionCapture c = m.Capture();
  c.settleBandCounts = 20;
  const PositionFigures f = ComputePositionFigures(c);
  ASSERT_TRUE(f.settlingMs);
  EXPECT_NEAR(*f.settlingMs, m.tau * std::log(10.0) * m.T, 0.5 * m.T);
}

TEST(PositionFigures, ErrorInsideTheBandWhenTheMoveEndsSettlesAtOnce) {
  MoveFixture m;
  for (int k = 59; k < 140; ++k) m.err[static_cast<std::size_t>(k)] = (k % 2) ? 3.0f : -3.0f;
  const PositionFigures f = ComputePositionFigures(m.Capture());
  ASSERT_TRUE(f.settlingMs);
  EXPECT_EQ(*f.settlingMs, 0);
}

TEST(PositionFigures, NotSettledBeforeTheNextMoveGivesOnlyALowerBound) {
  MoveFixture m;
  // The error decays ten times slower: still outside the band when the back move begins.
  for (int k = 60; k < 140; ++k) {
    m.err[static_cast<std::size_t>(k)] =
        static_cast<float>(m.e0 * std::exp(-(k - m.moveEnd) / 40.0));
  }
  const PositionFigures f = ComputePositionFigures(m.Capture());
  EXPECT_FALSE(f.settlingMs);
  ASSERT_TRUE(f.notSettledWithinMs);
  EXPECT_DOUBLE_EQ(*f.notSettledWithinMs, (139 - 59) * m.T);  // the whole dwell
}

TEST(PositionFigures, RecordingThatEndsWhileSettlingGivesNoSettlingTime) {
  const MoveFixture m;
  for (int n : {66, 77}) {  // still outside at the end / inside for fewer than three samples
    PositionCapture c = m.Capture();
    c.error = c.error.first(static_cast<std::size_t>(n));
    c.velocity = c.velocity.first(static_cast<std::size_t>(n));
    c.current = c.current.first(static_cast<std::size_t>(n));
    c.reference = c.reference.first(static_cast<std::size_t>(n));
    const PositionFigures f = ComputePositionFigures(c);
    EXPECT_FALSE(f.settlingMs) << n;
    EXPECT_FALSE(f.notSettledWithinMs) << n;
    EXPECT_TRUE(f.peakErrorMovingCounts) << n;  // what the recording does show stays
  }
  PositionCapture c = m.Capture();
  c.error = c.error.first(78);  // three samples inside: settled
  c.reference = c.reference.first(78);
  EXPECT_TRUE(ComputePositionFigures(c).settlingMs);
}

TEST(PositionFigures, NoMoveInTheCapture) {
  const MoveFixture m;
  const std::vector<float> still(MoveFixture::n, 1234.0f);
  PositionCapture c = m.Capture();
  for (const bool withoutReference : {false, true}) {
    c.reference = withoutReference ? std::span<const float>() : std::span<const float>(still);
    const PositionFigures f = ComputePositionFigures(c);
    EXPECT_FALSE(f.peakErrorMovingCounts);
    EXPECT_FALSE(f.peakErrorStandstillCounts);
    EXPECT_FALSE(f.velocityOvershootPct);
    EXPECT_FALSE(f.settlingMs);
    EXPECT_FALSE(f.notSettledWithinMs);
    // What does not need the move is still measured.
    EXPECT_TRUE(f.peakErrorCounts);
    EXPECT_TRUE(f.peakCurrentMilliamps);
    EXPECT_TRUE(f.rmsCurrentMilliamps);
  }
}

TEST(PositionFigures, AReferenceStillMovingAtTheEndHasNoSettling) {
  const MoveFixture m;
  PositionCapture c = m.Capture();
  const std::size_t n = 40;  // cut inside the first move
  c.error = c.error.first(n);
  c.velocity = c.velocity.first(n);
  c.current = c.current.first(n);
  c.reference = c.reference.first(n);
  const PositionFigures f = ComputePositionFigures(c);
  EXPECT_TRUE(f.peakErrorMovingCounts);
  EXPECT_FALSE(f.settlingMs);
  EXPECT_FALSE(f.notSettledWithinMs);
}

TEST(PositionFigures, AMoveThatNeverReachesItsTopSpeedHasNoOvershoot) {
  const MoveFixture m;
  PositionCapture c = m.Capture();
  c.topSpeedRpm = 1100;  // the reference tops out at 1000
  EXPECT_FALSE(ComputePositionFigures(c).velocityOvershootPct);
  c.topSpeedRpm = 0;
  EXPECT_FALSE(ComputePositionFigures(c).velocityOvershootPct);
  c.topSpeedRpm = 1000;
  c.countsPerRev = 0;
  EXPECT_FALSE(ComputePositionFigures(c).velocityOvershootPct);
}

TEST(PositionFigures, OvershootFollowsTheDirectionOfTheMove) {
  MoveFixture m;
  // Only the back move: the feedback's -1050 r/min is a 5 % overshoot of -1000.
  for (int k = 0; k < 140; ++k) {
    m.ref[static_cast<std::size_t>(k)] = 0;
    m.vel[static_cast<std::size_t>(k)] = 0;
  }
  float s = 0;
  for (int k = 140; k < MoveFixture::n; ++k) {
    s -= static_cast<float>(MoveFixture::topDelta * std::min(1.0, (k - 139) / 10.0));
    m.ref[static_cast<std::size_t>(k)] = s;
  }
  m.vel[160] = -1050;
  const PositionFigures f = ComputePositionFigures(m.Capture());
  ASSERT_TRUE(f.velocityOvershootPct);
  EXPECT_NEAR(*f.velocityOvershootPct, 5.0, 1e-3);
}

TEST(PositionFigures, ClippedSamplesGiveNoPeakFromThem) {
  MoveFixture m;
  PositionCapture c = m.Capture();
  c.errorLimits = {-32768, 32767};
  c.currentLimits = {-1000, 1000};
  m.err[30] = 32767;  // saturated while moving
  PositionFigures f = ComputePositionFigures(c);
  EXPECT_FALSE(f.peakErrorMovingCounts);
  EXPECT_FALSE(f.peakErrorCounts);
  EXPECT_TRUE(f.peakErrorStandstillCounts);
  EXPECT_TRUE(f.settlingMs);
  EXPECT_TRUE(f.peakCurrentMilliamps);

  m.cur[10] = 1000;
  f = ComputePositionFigures(c);
  EXPECT_FALSE(f.peakCurrentMilliamps);
  EXPECT_FALSE(f.rmsCurrentMilliamps);

  c.velocityLimits = {-1080, 1080};  // the overshoot sample is saturated
  EXPECT_FALSE(ComputePositionFigures(c).velocityOvershootPct);
}

TEST(PositionFigures, EmptyCapture) {
  const PositionFigures f = ComputePositionFigures(PositionCapture{});
  EXPECT_FALSE(f.peakErrorCounts);
  EXPECT_FALSE(f.peakErrorMovingCounts);
  EXPECT_FALSE(f.peakCurrentMilliamps);
  EXPECT_FALSE(f.settlingMs);
}

// The window's own capture: the opening profile simulated and a decoded trace.
TEST(PositionFigures, CaptureOfTheWindowsTrace) {
  TraceState trace;
  trace.SetStartupValues();
  std::vector<float> buffer(600, 0.0f);
  for (int k = 0; k < 200; ++k) {
    buffer[static_cast<std::size_t>(k)] = static_cast<float>(k % 7 - 3);
    buffer[static_cast<std::size_t>(400 + k)] = -32768;  // i_bak saturated
  }
  std::int16_t left = kStandardChannelsLeft;
  SplitTrace(trace, buffer, left, kStandardSamples);
  const MoveGlobals move = test::OpeningProfile();
  SimulateReference(trace, move, kStandardSamples);

  const PositionCapture c = PositionCaptureOf(trace, move);
  EXPECT_EQ(c.error.size(), 200u);
  EXPECT_EQ(c.reference.size(), 200u);
  EXPECT_EQ(c.samplePeriodMs, 5.0);
  EXPECT_DOUBLE_EQ(c.topSpeedRpm, 3333 * 1200.0 / 4000);  // the register value the drive runs
  EXPECT_EQ(c.settleBandCounts, 4);
  const PositionFigures f = ComputePositionFigures(c);
  EXPECT_TRUE(f.peakErrorMovingCounts);
  EXPECT_FALSE(f.peakCurrentMilliamps);  // every current sample saturated

  const PositionCapture monitor = MonitorCaptureOf(trace);
  EXPECT_TRUE(monitor.reference.empty());
  EXPECT_EQ(monitor.topSpeedRpm, 0);
}

TEST(PositionFigures, DefaultBandIsAThousandthOfARevolutionAtLeastTwoCounts) {
  EXPECT_EQ(DefaultSettleBandCounts(4000), 4);
  EXPECT_EQ(DefaultSettleBandCounts(10000), 10);
  EXPECT_EQ(DefaultSettleBandCounts(500), 2);
  EXPECT_EQ(DefaultSettleBandCounts(4), 2);
}

}  // namespace
}  // namespace kelvara
