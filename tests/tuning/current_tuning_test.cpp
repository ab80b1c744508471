// The current-loop assistant on the emulator's two plants, driven in-process through its
// session: from bad starting gains to the target within the cycle budget, and a
// verification that comes out worse is reverted.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>

#include "emulated_drive.h"
#include "trace/step_figures.h"

namespace kelvara::tuning::testing {
namespace {

constexpr double kAmps = 1.0;  // the emulator's own default step (register 4 = 25)

// The step figures exactly as the current tuning window measures them.
CurrentStepFigures ToolFigures(const CurrentMeasurement& m) {
  std::vector<float> samples(m.samples.begin(), m.samples.end());
  CurrentStepCapture c;
  c.samples = samples;
  c.targetAmps = m.amplitude;
  c.limits = CurrentStepLimits();
  return ComputeCurrentStepFigures(c);
}

// The loop tuned by hand from the emulator's true constants: the PI zero on the winding's
// pole, and the loop gain that leaves a 60° phase margin. With the period's transport delay
// the open loop is then k / (z (z - 1)), whose phase is -90° - 1.5 theta: 60° of margin at
// theta = 20°, where |z - 1| = 2 sin 10°, so k = 2 sin 10°.
struct Reference {
  CurrentGains gains;
  double settlingMs;
};
Reference HandTuned(const emulator::MotorConstants& motor) {
  const double period = emulator::kCurrentLoopPeriod;
  const double p = std::exp(-motor.resistance * period / motor.inductance);
  const double kpGain = motor.current_scaling.kp / motor.resistance;         // per unit of Kp
  const double kiGain = motor.current_scaling.ki * period / motor.resistance;  // per unit of Ki
  const double k = 2 * std::sin(10.0 * std::numbers::pi / 180.0);
  const double total = k / (1 - p);  // Kp gP + Ki gI
  Reference r;
  r.gains = {static_cast<int>(std::lround(p * total / kpGain)), static_cast<int>(std::lround((1 - p) * total / kiGain))};
  const CurrentStepFigures f = ToolFigures(RecordCurrentStep(motor, r.gains, kAmps));
  r.settlingMs = f.settlingMs.value_or(1e9);
  return r;
}

struct Start {
  const char* name;
  CurrentGains onDefault, onHeavy;
};
// The current loop has no feed-forward; its fourth bad start is the loop without integral.
const Start kStarts[] = {
    {"too soft", {1000, 50}, {1000, 50}},
    {"ringing", {16000, 100}, {36000, 150}},
    {"too much integral", {2000, 1000}, {2000, 1000}},
    {"no integral", {4000, 0}, {4000, 0}},
};

CurrentModel TrueModel(const emulator::MotorConstants& motor) {
  CurrentModel truth;
  truth.pole = std::exp(-motor.resistance * emulator::kCurrentLoopPeriod / motor.inductance);
  truth.kpGain = motor.current_scaling.kp / motor.resistance;
  truth.kiGain = motor.current_scaling.ki * emulator::kCurrentLoopPeriod / motor.resistance;
  truth.kiKnown = true;
  truth.delay = 1;
  return truth;
}

TEST(CurrentTuning, HandTunedReferenceHasSixtyDegreesOfPhaseMargin) {
  for (const char* preset : {"default", "heavy"}) {
    const emulator::MotorConstants motor = Plant(preset);
    const Reference r = HandTuned(motor);
    const CurrentPrediction p = PredictCurrent(TrueModel(motor), r.gains, kAmps, 200, 1 / 24.576);
    EXPECT_NEAR(p.margins.phaseDeg, 60.0, 1.0) << preset;
    std::printf("[reference] %s: hand-tuned for 60 deg from the true constants: Kp %d, Ki %d, phase margin %.1f deg, "
                "2 %% settling %.3f ms (target: at most %.3f ms)\n",
                preset, r.gains.kp, r.gains.ki, p.margins.phaseDeg, r.settlingMs, 1.3 * r.settlingMs);
  }
}

// A loop gain moves by at most x2 or /2 from one step to the next; a gain that was 0 may be
// switched on at any value.
void ExpectWithinOneCycle(int from, int to, const char* name) {
  if (from == 0) return;
  EXPECT_LE(to, 2 * from) << name << " " << from << " -> " << to;
  EXPECT_GE(2 * to + 1, from) << name << " " << from << " -> " << to;
}

TEST(CurrentTuning, ReachesTheTargetOnBothPlantsFromBadStarts) {
  std::printf("[table] loop | preset | starting set | starting gains | cycles | final gains | overshoot | settling "
              "(hand-tuned x1.3) | margins | prediction error | reason\n");
  for (const char* preset : {"default", "heavy"}) {
    const emulator::MotorConstants motor = Plant(preset);
    const Reference reference = HandTuned(motor);
    for (const Start& start : kStarts) {
      SCOPED_TRACE(std::string(preset) + ", " + start.name);
      const CurrentGains opening = std::string(preset) == "default" ? start.onDefault : start.onHeavy;
      CurrentTuningSession session(opening);
      const CurrentRun run = RunCurrentSession(session, motor, kAmps);
      EXPECT_EQ(run.finish.outcome, Outcome::kTargetMet) << run.finish.reason.toStdString();
      EXPECT_LE(session.cycles(), 6);
      EXPECT_EQ(static_cast<int>(run.measured.size()), session.cycles() + 1) << "every step is a cycle";
      // The line marked best is what the drive is left with: a click on it changes nothing.
      const std::optional<int> best = session.tries().BestIndex();
      ASSERT_TRUE(best);
      EXPECT_EQ(session.GainsOfTry(*best), run.finish.gains) << "best line " << *best;
      // What the drive holds at the end, measured as the window measures it.
      const CurrentMeasurement final = RecordCurrentStep(motor, run.finish.gains, kAmps);
      const CurrentStepFigures f = ToolFigures(final);
      ASSERT_TRUE(f.overshootPct && f.settlingMs);
      EXPECT_LE(*f.overshootPct, 5.0);
      EXPECT_LE(*f.settlingMs, 1.3 * reference.settlingMs);
      // The margins of the gains left, on the emulator's true winding.
      const Margins margins = PredictCurrent(TrueModel(motor), run.finish.gains, kAmps, 200, 1 / 24.576).margins;
      EXPECT_GE(margins.phaseDeg, 45.0);
      EXPECT_GE(margins.gainDb, 6.0);
      // The prediction of the cycle that brought the final gains.
      std::optional<double> predictionError;
      for (const TryRow& row : session.tries().rows()) {
        if (row.kind == QLatin1String("proposal") && row.gains[0].second == run.finish.gains.kp &&
            row.gains[1].second == run.finish.gains.ki) {
          predictionError = row.predictionErrorPct;
        }
      }
      ASSERT_TRUE(predictionError);
      EXPECT_LE(*predictionError, 15.0);
      for (std::size_t i = 0; i < run.measured.size(); ++i) {
        const CurrentGains& g = run.measured[i];
        EXPECT_EQ(g, ClampToWindow(g));
        if (i > 0) {
          ExpectWithinOneCycle(run.measured[i - 1].kp, g.kp, "Kp");
          ExpectWithinOneCycle(run.measured[i - 1].ki, g.ki, "Ki");
        }
      }
      if (std::getenv("KELVARA_TUNING_TRIES")) {
        for (const QString& line : session.tries().CsvLines()) std::printf("    %s\n", qPrintable(line));
      }
      std::printf("[table] current | %s | %s | %s | %d | %s | %.1f %% | %.3f ms (%.3f ms) | %.0f deg, %.0f dB | "
                  "%.1f %% | %s\n",
                  preset, start.name, qPrintable(GainsText(opening)), session.cycles(),
                  qPrintable(GainsText(run.finish.gains)), *f.overshootPct, *f.settlingMs, 1.3 * reference.settlingMs,
                  margins.phaseDeg, margins.gainDb, *predictionError, qPrintable(run.finish.reason));
    }
  }
}

TEST(CurrentTuning, AVerificationThatComesOutWorseIsReverted) {
  // Between the prediction and its verification the winding loses four fifths of its
  // inductance: the higher Kp proposed for the old winding now rings.
  emulator::MotorConstants changed = Plant("default");
  changed.inductance /= 5;
  const CurrentGains opening{2000, 100};
  CurrentTuningSession session(opening);
  const CurrentRun run = RunCurrentSession(session, Plant("default"), kAmps, &changed);
  EXPECT_EQ(run.finish.gains, opening) << "the previous gains are written back";
  EXPECT_EQ(run.finish.outcome, Outcome::kFailed);
  EXPECT_EQ(ExitCodeOf(run.finish.outcome), 1);
  EXPECT_FALSE(run.finish.reason.isEmpty());
  const TryRow& last = session.tries().rows().back();
  EXPECT_TRUE(last.verdict.contains(QLatin1String("reverted"))) << last.verdict.toStdString();
  EXPECT_NE(session.tries().BestIndex(), static_cast<int>(session.tries().rows().size()) - 1);
}

}  // namespace
}  // namespace kelvara::tuning::testing
