#pragma once
// The current tuning window's assistant: "Suggest…" identifies the winding from the step on
// screen, proposes gains for the overshoot target and
// draws their predicted response dashed over the measured one; "Apply and verify" writes
// them, runs the step and judges it against the prediction, writing the previous gains back
// at once when it is worse or rings; "Revert" returns to the gains the window opened with.
// Nothing is stored in the drive: saving stays the engineer's decision (Save to drive).
//
// It runs through the window's scope and the window's own step test (a host), so the one
// tool-window rule, the busy lamp and the link-lost reaction are the window's.
#include <QObject>
#include <QString>

#include <optional>
#include <vector>

#include <QCoro/QCoroTask>

#include "app/tool_scope.h"
#include "tuning/current_session.h"
#include "windows/tuning/assistant_panel.h"

class QAction;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QWidget;

namespace kelvara {

class CurrentChart;

// What the assistant needs of its window.
class CurrentAssistantHost {
 public:
  virtual ~CurrentAssistantHost() = default;
  virtual ToolScope& Scope() = 0;
  virtual CurrentChart* Chart() = 0;
  // The window runs a sequence (its own or the assistant's), or is closing or dead.
  virtual bool Occupied() const = 0;
  // The assistant's sequence runs: the window's Start, Enter and close wait for it.
  virtual void SetAssistantRunning(bool running) = 0;
  // The step amplitude in the I-test box (A), clamped as Start clamps it.
  virtual float StepAmps() = 0;
  // The step on screen and the gains it was recorded with; nullopt when there is none.
  struct ShownStep {
    tuning::CurrentGains gains;
    std::vector<float> samples;  // A
    float amps = 0;
  };
  virtual std::optional<ShownStep> StepShown() const = 0;
  // The step test's response, recorded at `gains`, goes on screen as Start's does.
  virtual void StepRecorded(tuning::CurrentGains gains, const ExchangeResult& response) = 0;
  // The gains are in the drive: the boxes and the window's values show them.
  virtual void ShowGains(tuning::CurrentGains gains) = 0;
  // The gains the window last wrote (what the drive holds).
  virtual tuning::CurrentGains DriveGains() const = 0;
  // An earlier recording back on screen (the step a proposal is drawn over).
  virtual void ShowSamples(const std::vector<float>& samples) = 0;
};

class CurrentAssistant : public QObject {
 public:
  // Builds its controls in `window` at the twips row `rowY` (a row the window grew by).
  CurrentAssistant(QWidget* window, CurrentAssistantHost& host, int rowY);

  // The window has read the gains it opened with.
  void Opened(tuning::CurrentGains gains);
  // Enables the buttons as the window's state allows.
  void UpdateEnabled();
  // The assistant is running a sequence (busy_, the window told, the buttons follow), or done.
  void SetRunning(bool running);
  // The table of tries, for the export and the report (nullptr before the first Suggest…).
  const tuning::TriesTable* Tries() const;

  QWidget* panel() const { return view_.panel; }
  bool busy() const { return busy_; }

 private:
  void BuildPanel(QWidget* window);
  void ShowPanel();
  void Say(const QString& text);
  void ShowProposal();
  void ShowTries();
  tuning::CurrentMeasurement Measurement(const std::vector<float>& samples, float amps) const;
  double Target() const;

  QCoro::Task<> Suggest();
  QCoro::Task<> ApplyAndVerify();
  QCoro::Task<> Revert();
  QCoro::Task<> ReturnTo(int row);
  QCoro::Task<> Save();
  // Writes the gains and the amplitude and runs the step test as Start does, the response
  // shown; false ends the sequence (after the window's link-lost reaction).
  QCoro::Task<bool> RunStep(Sequence& seq, tuning::CurrentGains gains);
  // Writes `gains` (a step of a sequence); false ends the sequence.
  QCoro::Task<bool> Write(Sequence& seq, tuning::CurrentGains gains);
  // After a failed step: the last good gains written back outside the sequences (the link
  // may answer again) and what the drive holds said. False once the window has gone.
  QCoro::Task<bool> WriteBackAfterTrouble(tuning::CurrentGains good);
  void Finished(const tuning::CurrentAction& a);
  // Esc while a step of the assistant runs: the step ends, then the gains before it go back.
  void AskStop();
  // The service history: the table's line `index`, and the gains the assistant left.
  void RecordTry(int index);
  void RecordTuned(tuning::CurrentGains gains);

  CurrentAssistantHost& host_;
  tuning::CurrentGains openingGains_;
  bool opened_ = false;
  bool busy_ = false;
  bool stopAsked_ = false;
  std::optional<tuning::CurrentTuningSession> session_;
  tuning::CurrentAction pending_;
  std::optional<tuning::CurrentProposal> shownProposal_;
  tuning::StepFigures shownFigures_;           // measured at the proposal's "now" gains
  std::vector<float> shownSamples_;            // the step the proposal is drawn over

  QLineEdit* target_ = nullptr;
  QPushButton* suggest_ = nullptr;
  QPushButton* apply_ = nullptr;
  QPushButton* revert_ = nullptr;
  QTableWidget* proposal_ = nullptr;
  AssistantPanel view_;  // the panel beside the window
  QAction* escape_ = nullptr;
};

}  // namespace kelvara
