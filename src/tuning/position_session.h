#pragma once
// A position-loop tuning session ("Tune"): holds the opening gains and the tries, and
// decides the next action; the driver runs each test move and hands the capture back.
//
//   PositionAction a = session.Begin(openingCapture);
//   while (a.step == NextStep::kMeasure) a = session.Measured(RunTestMove(a.gains));
//   Write(a.gains);  // kFinish: the gains to leave in the drive, a.outcome and a.reason
//
// It stops when the target is met, when a cycle brings no improvement (the last good gains
// are written back), at the first sign of trouble in a capture, or on Stop().
#include <optional>
#include <vector>

#include "tuning/position_design.h"
#include "tuning/session.h"
#include "tuning/tries_table.h"

namespace kelvara::tuning {

struct PositionAction {
  NextStep step = NextStep::kFinish;
  PositionGains gains;
  QString announce;  // the progress line: which cycle and what it does
  Outcome outcome = Outcome::kNone;
  QString reason;
};

// The first sign of trouble in a capture, or empty: a fault the drive recorded, the
// following error near register 18's limit, the current held at its limit, an oscillation
// that grows at standstill.
// `model`, when given, is identified from this capture: it tells the controller's command,
// and so a current cut off at the drive's limit, when the limit itself is not known.
std::optional<QString> MoveTrouble(const MoveCapture& c, const PositionTarget& target,
                                   const PositionModel* model = nullptr);

class PositionTuningSession {
 public:
  PositionTuningSession(PositionGains opening, PositionTarget target = {}, int maxCycles = 6);

  PositionAction Begin(const MoveCapture& opening);
  PositionAction Measured(const MoveCapture& capture);
  PositionAction Stop(const QString& reason);

  const PositionGains& opening() const { return opening_; }
  const PositionGains& lastGood() const { return lastGood_; }
  const std::optional<PositionModel>& model() const { return model_; }
  const std::optional<PositionProposal>& proposal() const { return proposal_; }
  const TriesTable& tries() const { return tries_; }
  PositionGains GainsOfTry(int row) const;
  int cycles() const { return cycles_; }
  // The prediction error of the last verified cycle (% of the peak following error).
  std::optional<double> lastPredictionErrorPct() const { return lastPredictionError_; }

 private:
  PositionAction Next();
  std::optional<PositionModel> Learn(const MoveCapture& c, QString* problem);
  PositionAction Finish(const QString& reason, bool reverted = false);
  bool TargetMet(const MoveFigures& f) const;
  // A move that came out worse than the last good one only in its settling, with gains that
  // hold the axis against the friction better than the last good ones, which hold it too
  // weakly for their settling to mean much. Never in place of a move that met the target.
  bool OnlySettledLater(const MoveFigures& f, const PositionGains& g) const;
  int AddRow(const MoveCapture& c, const QString& kind, const PositionPrediction* predicted, bool safe);

  PositionGains opening_;
  PositionTarget target_;
  int maxCycles_;
  int cycles_ = 0;
  std::vector<MoveCapture> captures_;      // what the model is fitted to
  std::optional<MoveCapture> lastCapture_;  // the latest capture the drive did not trip in
  std::vector<PositionGains> rowGains_;
  std::optional<PositionModel> model_;
  std::optional<PositionProposal> proposal_;
  PositionAction pending_;
  PositionGains lastGood_;
  std::optional<double> lastGoodCost_, openingCost_;
  MoveFigures lastGoodFigures_;
  bool lastGoodSafe_ = false;
  std::optional<double> lastPredictionError_;
  TriesTable tries_;
};

}  // namespace kelvara::tuning
