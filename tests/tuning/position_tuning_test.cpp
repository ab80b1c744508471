// The position-loop assistant on the emulator's two plants, driven in-process (servo and
// move reference, the reference as the tool simulates it): identification against the
// plant's true constants, the targets from bad starting gains within the cycle budget, and
// a verification that comes out worse is reverted.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>

#include "emulated_drive.h"
#include "trace/step_figures.h"

namespace kelvara::tuning::testing {
namespace {

constexpr double kTickSeconds = 0.0005;
constexpr double kCurrentLimitMilliamps = 8000;  // the emulator's, unknown to the engine

// The figures as the tool measures them, with the +-2 counts band of the target.
PositionFigures ToolFigures(const MoveCapture& c) {
  static thread_local std::vector<float> e, v, i, r;
  e.assign(c.error.begin(), c.error.end());
  v.assign(c.velocity.begin(), c.velocity.end());
  i.assign(c.current.begin(), c.current.end());
  r.assign(c.reference.begin(), c.reference.end());
  PositionCapture pc;
  pc.error = e;
  pc.velocity = v;
  pc.current = i;
  pc.reference = r;
  pc.samplePeriodMs = c.samplePeriodMs;
  pc.countsPerRev = c.encoderLines;
  pc.settleBandCounts = 2;
  return ComputePositionFigures(pc);
}

// The load's current per acceleration as the loop sees it, from the emulator's constants:
// mA per count/tick^2.
double TrueInertia(const emulator::MotorConstants& m, double lines) {
  return m.inertia * 2 * std::numbers::pi / (m.torque_constant * lines * kTickSeconds * kTickSeconds) * 1000.0;
}

TEST(PositionIdentification, FindsTheLoadAndTheRegisterScalesOnBothPlants) {
  // A session's captures: the scales show apart across the different gains.
  struct Case {
    const char* preset;
    std::vector<PositionGains> gains;
  };
  for (const Case& c : {Case{"default", {{600, 0, 200, 200}, {1200, 0, 400, 1000}, {2400, 0, 600, 1000}}},
                        Case{"heavy", {{600, 0, 200, 900}, {1500, 0, 600, 3000}, {3000, 0, 1000, 3000}}}}) {
    SCOPED_TRACE(c.preset);
    const emulator::MotorConstants motor = Plant(c.preset);
    EmulatedAxis axis(motor);
    std::vector<MoveCapture> captures;
    for (const PositionGains& g : c.gains) captures.push_back(axis.Run(g));
    const PositionIdentification id = IdentifyPositionLoop(captures);
    ASSERT_TRUE(id.model) << id.problem.toStdString();
    const PositionModel& m = *id.model;
    EXPECT_NEAR(m.inertia / TrueInertia(motor, captures[0].encoderLines), 1.0, 0.10) << "inertia";
    EXPECT_NEAR(m.kaffScale / (motor.position_scaling.kaff * 1000), 1.0, 0.10) << "Kaff's scale";
    EXPECT_NEAR(m.kpScale / (motor.position_scaling.kp * 1000), 1.0, 0.10) << "Kp's scale";
    EXPECT_NEAR(m.kdScale / (motor.position_scaling.kd * 1000), 1.0, 0.15) << "Kd's scale";
    EXPECT_NEAR(m.coulomb / (motor.coulomb_friction / motor.torque_constant * 1000), 1.0, 0.10) << "friction";
    EXPECT_FALSE(m.Describe().isEmpty());
  }
}

TEST(PositionPrediction, TheNextMoveStartsWhereTheReturnLeftTheAxis) {
  // Friction holds the axis a few counts off after each leg; the next move starts from what
  // the return left, which the capture does not show and the model finds by simulating it.
  for (const char* preset : {"default", "heavy"}) {
    for (const PositionGains& g : {PositionGains{600, 0, 200, 0}, PositionGains{1200, 0, 400, 800},
                                   PositionGains{2400, 0, 800, 3000}}) {
      SCOPED_TRACE(std::string(preset) + " " + GainsText(g).toStdString());
      EmulatedAxis axis(Plant(preset));
      const MoveCapture first = axis.Run(g);
      const PositionIdentification id = IdentifyPositionLoop(first);
      ASSERT_TRUE(id.model);
      const AxisState rest = RestAfterReturn(*id.model, first);
      const MoveCapture next = axis.Run(g);
      EXPECT_NEAR(rest.error, next.error[0], 1.0);
    }
  }
}

TEST(PositionIdentification, RefusesCapturesThatShowNoMove) {
  MoveCapture c;
  c.error.assign(200, 0);
  c.current.assign(200, 0);
  c.reference.assign(200, 0);
  c.profile = {3, 1000, 4000, 200};
  EXPECT_FALSE(IdentifyPositionLoop(c).model);
  c.reference[50] = 7;  // not the profile's reference
  EXPECT_FALSE(IdentifyPositionLoop(c).model);
}

struct Start {
  const char* name;
  PositionGains gains;
};
const Start kStarts[] = {
    {"too soft", {300, 0, 100, 0}},
    {"ringing", {6000, 0, 100, 0}},
    {"too much integral", {600, 300, 200, 0}},
    {"no feed-forward, stiff", {2000, 0, 600, 0}},
};
const PositionGains kFactory{600, 0, 200, 0};

// A loop gain moves by at most x2 or /2 from one move to the next; a gain that was 0 may be
// switched on at any value, and Kaff goes straight to its identified value.
void ExpectWithinOneCycle(int from, int to, const char* name) {
  if (from == 0) return;
  EXPECT_LE(to, 2 * from) << name << " " << from << " -> " << to;
  EXPECT_GE(2 * to + 1, from) << name << " " << from << " -> " << to;
}

TEST(PositionTuning, ReachesTheTargetOnBothPlantsFromBadStarts) {
  std::printf("[table] loop | preset | starting set | starting gains | cycles | final gains | overshoot at end | "
              "settling | peak error moving (factory x0.6) | peak current | prediction error | reason\n");
  for (const char* preset : {"default", "heavy"}) {
    const emulator::MotorConstants motor = Plant(preset);
    EmulatedAxis factoryAxis(motor);
    const double factoryPeak = *ToolFigures(factoryAxis.Run(kFactory)).peakErrorMovingCounts;
    for (const Start& start : kStarts) {
      SCOPED_TRACE(std::string(preset) + ", " + start.name);
      EmulatedAxis axis(motor);
      PositionTuningSession session(start.gains);
      const PositionRun run = RunPositionSession(session, axis);
      EXPECT_EQ(run.finish.outcome, Outcome::kTargetMet) << run.finish.reason.toStdString();
      EXPECT_LE(session.cycles(), 6);
      // The line marked best is what the drive is left with: a click on it changes nothing.
      const std::optional<int> best = session.tries().BestIndex();
      ASSERT_TRUE(best);
      EXPECT_EQ(session.GainsOfTry(*best), run.finish.gains) << "best line " << *best;
      // What the drive holds at the end: one more test move, measured as the tool does.
      const MoveCapture final = axis.Run(run.finish.gains);
      const PositionFigures f = ToolFigures(final);
      const MoveFigures own = MeasureMove(final.error, final.reference, final.current, final.samplePeriodMs, 2);
      std::optional<double> predictionError;
      for (const TryRow& row : session.tries().rows()) {
        if (row.kind == QLatin1String("proposal") && row.gains[0].second == run.finish.gains.kp &&
            row.gains[1].second == run.finish.gains.ki && row.gains[2].second == run.finish.gains.kd &&
            row.gains[3].second == run.finish.gains.kaff) {
          predictionError = row.predictionErrorPct;
        }
      }
      if (std::getenv("KELVARA_TUNING_TRIES")) {
        for (const QString& line : session.tries().CsvLines()) std::printf("    %s\n", qPrintable(line));
      }
      std::printf("[table] position | %s | %s | %s | %d | %s | %.0f counts | %.1f ms | %.0f (%.0f) counts | %.0f mA | "
                  "%.1f %% | %s\n",
                  preset, start.name, qPrintable(GainsText(start.gains)), session.cycles(),
                  qPrintable(GainsText(run.finish.gains)), own.endOvershoot.value_or(-1), f.settlingMs.value_or(-1),
                  f.peakErrorMovingCounts.value_or(-1), 0.6 * factoryPeak, f.peakCurrentMilliamps.value_or(-1),
                  predictionError.value_or(-1), qPrintable(run.finish.reason));
      EXPECT_LE(own.endOvershoot.value_or(1e9), 5.0);
      EXPECT_TRUE(f.settlingMs) << "not settled within the dwell";
      EXPECT_LE(f.settlingMs.value_or(1e9), 20.0);
      EXPECT_LE(f.peakErrorMovingCounts.value_or(1e9), 0.6 * factoryPeak);
      EXPECT_LT(f.peakCurrentMilliamps.value_or(1e9), 0.98 * kCurrentLimitMilliamps) << "no current saturation";
      ASSERT_TRUE(predictionError);
      EXPECT_LE(*predictionError, 15.0);
      for (std::size_t i = 0; i < run.measured.size(); ++i) {
        const PositionGains& g = run.measured[i];
        EXPECT_EQ(g, ClampToWindow(g));
        if (i > 0) {
          const PositionGains& p = run.measured[i - 1];
          ExpectWithinOneCycle(p.kp, g.kp, "Kp");
          ExpectWithinOneCycle(p.ki, g.ki, "Ki");
          ExpectWithinOneCycle(p.kd, g.kd, "Kd");
        }
      }
    }
  }
}

TEST(PositionTuning, AVerificationThatComesOutWorseIsReverted) {
  // Between the prediction and its verification the load grows four times heavier: the
  // feed-forward and the stiffness proposed for the old load fall far short.
  emulator::MotorConstants changed = Plant("default");
  changed.inertia *= 4;
  const PositionGains opening{600, 0, 200, 1000};
  EmulatedAxis axis(Plant("default"));
  PositionTuningSession session(opening);
  const PositionRun run = RunPositionSession(session, axis, &changed);
  EXPECT_EQ(run.finish.gains, opening) << "the previous gains are written back";
  EXPECT_EQ(ExitCodeOf(run.finish.outcome), 1);
  const TryRow& last = session.tries().rows().back();
  EXPECT_TRUE(last.verdict.contains(QLatin1String("reverted"))) << last.verdict.toStdString();
  EXPECT_FALSE(run.finish.reason.isEmpty());
}

TEST(PositionTuning, StopsAtTheFirstSignOfTrouble) {
  // A following-error limit below what the soft opening gains need: the first move trips
  // near it, and the session writes the opening gains back at once.
  EmulatedAxis axis(Plant("heavy"));
  const PositionGains opening{300, 0, 100, 0};
  MoveCapture first = axis.Run(opening);
  first.followingErrorLimit = 500;
  PositionTuningSession session(opening);
  const PositionAction a = session.Begin(first);
  // The opening itself is what is in the drive; the session still proposes from it...
  ASSERT_EQ(a.step, NextStep::kMeasure);
  MoveCapture tripped = axis.Run(a.gains);
  tripped.fault = true;  // ...and a fault in the next move ends it
  const PositionAction end = session.Measured(tripped);
  EXPECT_EQ(end.step, NextStep::kFinish);
  EXPECT_EQ(end.gains, opening);
  EXPECT_TRUE(end.reason.contains(QLatin1String("error"))) << end.reason.toStdString();
}

TEST(PositionTuning, AMoveThatMetTheTargetIsNotGivenUpForOneThatDoesNotSettle) {
  // On this move the third try holds the axis stiffer against the friction than the second,
  // which met the target. Here the third one's axis stays 3 counts short through the dwell,
  // as friction can hold it: it never settles, and the second's gains must stay.
  TestMove move;
  move.rpm = 250;
  EmulatedAxis axis(Plant("default"), move);
  PositionTuningSession session({600, 300, 200, 0});
  PositionAction a = session.Begin(axis.Run(session.opening()));
  int moves = 0;
  while (a.step == NextStep::kMeasure) {
    MoveCapture c = axis.Run(a.gains);
    if (++moves == 3) {
      const auto arrive = std::max_element(c.reference.begin(), c.reference.end()) - c.reference.begin();
      for (auto i = arrive; i < static_cast<long>(c.reference.size()) && c.reference[i] == c.reference[arrive]; ++i) {
        c.error[i] = 3;
      }
    }
    a = session.Measured(c);
  }
  const auto& rows = session.tries().rows();
  ASSERT_EQ(rows.size(), 4u) << "the third try is the last";
  ASSERT_TRUE(rows[2].figures[2].measured) << "the second try settled";
  EXPECT_FALSE(rows[3].figures[2].measured) << "the third did not";
  EXPECT_TRUE(rows[3].verdict.contains(QLatin1String("reverted"))) << rows[3].verdict.toStdString();
  EXPECT_EQ(a.gains, session.GainsOfTry(2));
  EXPECT_EQ(a.outcome, Outcome::kTargetMet) << a.reason.toStdString();
  EXPECT_EQ(session.tries().BestIndex(), 2);
}

}  // namespace
}  // namespace kelvara::tuning::testing
