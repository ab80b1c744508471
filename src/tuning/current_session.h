#pragma once
// A current-loop tuning session: holds the gains the window opened with, the recorded steps
// and the tries, and decides the next action. The driver records a step at the gains an
// action names and hands it back:
//
//   CurrentAction a = session.Begin(openingStep);
//   while (a.step == NextStep::kMeasure) a = session.Measured(RecordStep(a.gains));
//   Write(a.gains);  // kFinish: the gains to leave in the drive, a.outcome and a.reason
//
// One "Suggest…" is Begin() and proposal(); "Apply and verify" is the next Measured();
// Revert is opening(). Tune runs the loop to its end. Every step it asks for is a cycle:
// gains within x2 and /2 of those in force (an integral that was 0 may be switched on).
#include <optional>
#include <vector>

#include "tuning/current_design.h"
#include "tuning/session.h"
#include "tuning/tries_table.h"

namespace kelvara::tuning {

struct CurrentMeasurement {
  std::vector<double> samples;  // the step as recorded, sample 0 at the step
  double amplitude = 0;         // the step commanded
  double samplePeriodMs = 0.05;
  double resolution = 1.0 / 24.576;
  // The drive tripped (over-current) or its error history has a new record.
  bool fault = false;
};

struct CurrentAction {
  NextStep step = NextStep::kFinish;
  CurrentGains gains;
  QString announce;  // kMeasure: what the step is for, to show before it runs
  Outcome outcome = Outcome::kNone;
  QString reason;    // kFinish: why it stopped
};

class CurrentTuningSession {
 public:
  CurrentTuningSession(CurrentGains opening, CurrentTarget target = {}, int maxCycles = 6);

  CurrentAction Begin(const CurrentMeasurement& opening);
  CurrentAction Measured(const CurrentMeasurement& m);
  // Stop/Esc, a lost link, a failed write: finish with the last good gains.
  CurrentAction Stop(const QString& reason);

  const CurrentGains& opening() const { return opening_; }
  const CurrentGains& lastGood() const { return lastGood_; }
  const std::optional<CurrentModel>& model() const { return model_; }
  const std::optional<CurrentProposal>& proposal() const { return proposal_; }
  const TriesTable& tries() const { return tries_; }
  // The gains of a row of the table (a click returns the drive to them).
  CurrentGains GainsOfTry(int row) const;
  int cycles() const { return cycles_; }
  // The prediction error of the last verified cycle (RMS, % of the step).
  std::optional<double> lastPredictionErrorPct() const { return lastPredictionError_; }

 private:
  CurrentAction Next();
  CurrentAction Finish(const QString& reason, bool revertToBest);
  int AddRow(const CurrentMeasurement& m, const CurrentGains& g, const QString& kind,
             const CurrentPrediction* predicted);
  std::optional<double> Score(const CurrentMeasurement& m) const;
  bool TargetMet(const StepFigures& f) const;

  CurrentGains opening_;
  CurrentTarget target_;
  int maxCycles_;
  int cycles_ = 0;
  std::vector<CurrentStep> steps_;
  std::vector<CurrentGains> rowGains_;
  std::optional<CurrentModel> model_;
  std::optional<CurrentProposal> proposal_;
  CurrentAction pending_;
  CurrentGains lastGood_;
  std::optional<double> lastGoodScore_;
  std::optional<double> openingScore_;
  StepFigures lastGoodFigures_;
  double lastGoodOffPct_ = 0;
  TriesTable tries_;
  std::optional<double> lastPredictionError_;
  bool finished_ = false;
};

// Signs that a response must not stay in the drive: it rings on to the end of the recording
// without dying down, or it sits at the 16-bit range's end.
bool StepOscillates(const std::vector<double>& samples, double amplitude);

}  // namespace kelvara::tuning
