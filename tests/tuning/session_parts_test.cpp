// The engine's small parts: the bounds every proposal keeps, the stability margins, the
// table of tries and its CSV rows, and the signs of trouble in a capture.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>

#include "drive/parameter_table.h"
#include "tuning/gains.h"
#include "tuning/margins.h"
#include "tuning/position_session.h"
#include "tuning/tries_table.h"

namespace kelvara::tuning {
namespace {

// Each case expects a range from half to twice the starting gain. The half is rounded up (3 gives
// 2..6) and kept at least windowLow (1 gives 1..2), while twice is capped at 65535 (40000 gives
// 20000..65535). A starting gain of 0 opens the whole window, 0..65535.
TEST(GainBounds, AtMostTwiceOrHalfWithinTheWindowsClamps) {
  struct Case {
    int from, windowLow, low, high;
  };
  for (const Case& c : {Case{2000, 1, 1000, 4000}, Case{1, 1, 1, 2}, Case{3, 0, 2, 6}, Case{40000, 1, 20000, 65535},
                        Case{0, 0, 0, 65535}}) {
    const GainRange r = StepRange(c.from, c.windowLow);
    EXPECT_EQ(r.low, c.low) << c.from;
    EXPECT_EQ(r.high, c.high) << c.from;
  }
  // Current Kp has a floor of 1 while current Ki may be 0; every position gain is held to
  // 0..65535.
  EXPECT_EQ(ClampToWindow(CurrentGains{0, -5}), (CurrentGains{1, 0}));
  EXPECT_EQ(ClampToWindow(PositionGains{70000, 70000, -1, 70000}), (PositionGains{65535, 65535, 0, 65535}));
}

TEST(GainBounds, AreTheWindowsClamps) {
  // The drive's parameter table says what the boxes let through; the engine keeps to it.
  struct Case {
    ParameterId id;
    int low, high;
  };
  // Clamping values far outside in both directions yields the window's ends, which must equal each
  // register's rawMin and rawMax.
  const CurrentGains cLow = ClampToWindow(CurrentGains{-100000, -100000});
  const CurrentGains cHigh = ClampToWindow(CurrentGains{1000000, 1000000});
  const PositionGains pLow = ClampToWindow(PositionGains{-100000, -100000, -100000, -100000});
  const PositionGains pHigh = ClampToWindow(PositionGains{1000000, 1000000, 1000000, 1000000});
  for (const Case& c : {Case{ParameterId::kCurrentKp, cLow.kp, cHigh.kp}, Case{ParameterId::kCurrentKi, cLow.ki, cHigh.ki},
                        Case{ParameterId::kPositionKp, pLow.kp, pHigh.kp}, Case{ParameterId::kPositionKi, pLow.ki, pHigh.ki},
                        Case{ParameterId::kPositionKd, pLow.kd, pHigh.kd}, Case{ParameterId::kKaff, pLow.kaff, pHigh.kaff}}) {
    SCOPED_TRACE(Info(c.id).key);
    EXPECT_EQ(c.low, Info(c.id).rawMin);
    EXPECT_EQ(c.high, Info(c.id).rawMax);
  }
}

TEST(StabilityMargins, OfAKnownSampledLoop) {
  // k / (z (z - 1)) with k = 2 sin 10 degrees: 60 degrees of phase margin at 20 degrees per
  // sample; its phase reaches -180 degrees at 60 degrees per sample, where |z (z - 1)| = 1.
  const double k = 2 * std::sin(std::numbers::pi / 18);
  const Margins m = ComputeMargins([&](double theta) {
    const std::complex<double> z = std::polar(1.0, theta);
    return k / (z * (z - 1.0));
  });
  EXPECT_NEAR(m.phaseDeg, 60.0, 0.5);
  EXPECT_NEAR(m.crossoverRadPerSample, std::numbers::pi / 9, 0.01);
  // At 60 degrees per sample |z (z - 1)| = 1, so the loop's magnitude there is k ≈ 0.347, giving a
  // gain margin of about 9.2 dB.
  EXPECT_NEAR(m.gainDb, -20 * std::log10(k), 0.1);
  // Meet(45, 6) passes because 60 ≥ 45 and 9.2 ≥ 6 dB; 65 degrees asks for more phase than the
  // loop has.
  EXPECT_TRUE(m.Meet(45, 6));
  EXPECT_FALSE(m.Meet(65, 6));
}

TEST(TriesTable, MarksTheBestRowAndWritesCsv) {
  TriesTable t;
  TryRow opening;
  opening.kind = QStringLiteral("opening");
  opening.gains = {{QStringLiteral("Kp"), 2000}, {QStringLiteral("Ki"), 100}};
  opening.figures = {{QStringLiteral("settling"), QStringLiteral("ms"), 1.5, std::nullopt}};
  opening.score = 10;
  t.Add(opening);
  TryRow better = opening;
  better.kind = QStringLiteral("proposal");
  better.gains[0].second = 4000;
  better.figures[0] = {QStringLiteral("settling"), QStringLiteral("ms"), 0.6, 0.55};
  better.predictionErrorPct = 3.25;
  better.verdict = QStringLiteral("kept, \"fast\"");
  better.score = 4;
  t.Add(better);
  TryRow unsafe = better;
  unsafe.score = 1;
  const int u = t.Add(unsafe);
  t.Disqualify(u);
  // The disqualified row has the lowest score but cannot be best, so row 1 wins with score 4 over
  // the opening's 10.
  EXPECT_EQ(t.BestIndex(), 1);
  const QStringList lines = t.CsvLines();
  ASSERT_EQ(lines.size(), 4);
  EXPECT_EQ(lines[0], QStringLiteral("try,kind,Kp,Ki,settling measured (ms),settling predicted (ms),"
                                     "prediction error (%),verdict,best"));
  EXPECT_EQ(lines[1], QStringLiteral("0,opening,2000,100,1.5,,,,"));
  EXPECT_EQ(lines[2], QStringLiteral("1,proposal,4000,100,0.6,0.55,3.25,\"kept, \"\"fast\"\"\",best"));
  // The disqualified row is not best, so its last field stays empty.
  EXPECT_TRUE(lines[3].endsWith(QLatin1Char(',')));
}

MoveCapture QuietCapture() {
  MoveCapture c;
  c.samplePeriodMs = 2.5;
  for (int k = 0; k < 200; ++k) {
    // The reference holds 0 for six samples, climbs 40 counts per sample to 3760 at sample 100,
    // then holds. Error is 10 and current 500 only while moving.
    c.reference.push_back(k < 6 ? 0 : k < 100 ? (k - 6) * 40.0 : 94 * 40.0);
    c.error.push_back(k >= 6 && k < 100 ? 10 : 0);
    c.current.push_back(k >= 6 && k < 100 ? 500 : 0);
  }
  return c;
}

TEST(MoveTrouble, NamesTheFirstSignOfTrouble) {
  const PositionTarget target;
  EXPECT_FALSE(MoveTrouble(QuietCapture(), target));

  MoveCapture fault = QuietCapture();
  fault.fault = true;
  EXPECT_TRUE(MoveTrouble(fault, target));

  MoveCapture near = QuietCapture();
  // Checked against 80 % of the limit: 0.8 * 12 = 9.6, which the 10 counts exceed.
  near.followingErrorLimit = 12;  // 10 counts is beyond 80 % of it
  ASSERT_TRUE(MoveTrouble(near, target));
  EXPECT_TRUE(MoveTrouble(near, target)->contains(QLatin1String("register 18")));
  near.followingErrorLimit = 0;  // the drive does not check
  EXPECT_FALSE(MoveTrouble(near, target));

  MoveCapture growing = QuietCapture();
  // After arrival the error flips sign every five samples and grows by one count each time, from 1
  // at sample 100 to 20 at sample 195.
  for (int k = 100; k < 200; ++k) growing.error[static_cast<std::size_t>(k)] = ((k / 5) % 2 ? 1 : -1) * (1 + (k - 100) / 5);
  ASSERT_TRUE(MoveTrouble(growing, target));
  EXPECT_TRUE(MoveTrouble(growing, target)->contains(QLatin1String("oscillat")));

  MoveCapture held = QuietCapture();
  PositionTarget known = target;
  // The current sits at 500 for the whole move, exactly the known limit, which counts as trouble.
  known.currentLimitMilliamps = 500;
  EXPECT_TRUE(MoveTrouble(held, known)) << "the current sat at the known limit";
}

TEST(ExitCodes, FollowTheOutcome) {
  EXPECT_EQ(ExitCodeOf(Outcome::kTargetMet), 0);
  EXPECT_EQ(ExitCodeOf(Outcome::kImproved), 3);
  EXPECT_EQ(ExitCodeOf(Outcome::kFailed), 1);
}

}  // namespace
}  // namespace kelvara::tuning
