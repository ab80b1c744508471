#pragma once
// The position tuning window's assistant: "Tune" runs up to N cycles of apply, test move,
// measure, propose, on the test move the window's boxes describe (one forward-and-back cycle
// each). It stops when the target is met, when a cycle brings no improvement, at the first sign
// of trouble (a new record in the error history, the following error near its limit, the
// current held at its limit, a growing oscillation), on "Stop tuning" or Esc, and leaves the
// best gains it verified in the drive; when the link fails it writes the last good gains back
// and says what the drive holds. Nothing is stored in the drive: Save to drive is offered.
//
// It runs through the window's scope (the one tool-window rule, the busy lamp, the link-lost
// reaction are the window's) and draws each move's capture as the window's own.
#include <QObject>
#include <QString>

#include <optional>
#include <vector>

#include <QCoro/QCoroTask>

#include "app/tool_scope.h"
#include "cli/tune_drive.h"
#include "tuning/position_session.h"
#include "windows/tuning/assistant_panel.h"

class QAction;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace kelvara {


// What the assistant needs of its window.
class PositionTunerHost {
 public:
  virtual ~PositionTunerHost() = default;
  virtual ToolScope& Scope() = 0;
  // The window loads, runs its test move or a sequence of its own, or is dead.
  virtual bool Occupied() const = 0;
  // The assistant runs: the window's Start, Enter and close wait for it.
  virtual void SetTunerRunning(bool running) = 0;
  // The test move as its boxes read now.
  virtual TuneMoveEntries MoveSettings() const = 0;
  // The gains are in the drive: their boxes show them (the shadows are the assistant's).
  virtual void ShowGains(const tuning::PositionGains& gains) = 0;
  // A capture of a tuning move, drawn as the window draws its own.
  virtual void CaptureRecorded(const std::vector<float>& trace) = 0;
};

class PositionTuner : public QObject {
 public:
  static constexpr double kDefaultOvershootCounts = 5;
  static constexpr int kDefaultCycles = 6;

  // Builds its row in `window` at the twips row `rowY` (a row the window grew by).
  PositionTuner(QWidget* window, PositionTunerHost& host, int rowY);

  // The window has read the drive's parameters.
  void Opened();
  void UpdateEnabled();
  // The table of tries, for the export and the report (nullptr before the first Tune).
  const tuning::TriesTable* Tries() const;
  bool busy() const { return busy_; }
  QWidget* panel() const { return view_.panel; }

 private:
  struct MoveRun {
    std::optional<tuning::MoveCapture> capture;
    bool stopped = false;  // by the engineer: the link is fine
  };

  void BuildPanel(QWidget* window);
  void SetRunning(bool running);
  // The progress line: `text` in the panel, and in the window when it fits there, else `brief`.
  void Say(const QString& text, const QString& brief = {});
  void ShowTries();
  // The service history: the table's line `index`, and the gains the assistant left.
  void RecordTry(int index);
  void RecordTuned(const tuning::PositionGains& gains);
  double Target() const;
  int Cycles() const;
  tuning::PositionGains GainsInDrive() const;

  QCoro::Task<> Tune();
  void AskStop();
  QCoro::Task<bool> StopAsked();
  QCoro::Task<> ReturnTo(int row);
  QCoro::Task<> Save();
  // Writes the four gains (a step of a sequence); false ends the sequence.
  QCoro::Task<bool> Write(Sequence& seq, tuning::PositionGains gains);
  // One test-move cycle with its capture, drawn, and the error history after it.
  QCoro::Task<MoveRun> Move(Sequence& seq, MoveRegisters move, double length, tuning::PositionGains gains);
  // What the drive's error history holds now (nullopt: the drive did not answer, said); false
  // once the window has gone.
  QCoro::Task<bool> ErrorRecords(std::optional<std::vector<std::uint16_t>>* records);
  // The end of a run: `a.gains` into the drive (the move stopped first when the engineer
  // stopped it), the verdict said. After a failed link: written back outside the sequences
  // and what the drive holds said.
  QCoro::Task<> Finish(tuning::PositionAction a, bool linkFailed, bool stopMove);
  // `held`: what the drive was read back to hold after trouble, or empty.
  void Finished(const tuning::PositionAction& a, bool written, const QString& held);

  PositionTunerHost& host_;
  bool opened_ = false;
  bool busy_ = false;
  bool stopAsked_ = false;
  std::optional<tuning::PositionTuningSession> session_;
  std::optional<tuning::PositionGains> inDrive_;  // empty: not known (a write failed midway)
  std::vector<std::uint16_t> errors_;  // the error history before the move under way

  QLineEdit* target_ = nullptr;
  QLineEdit* cycles_ = nullptr;
  QPushButton* tune_ = nullptr;
  QPushButton* stop_ = nullptr;
  AssistantPanel view_;  // the panel beside the window
  QAction* escape_ = nullptr;
  QLabel* line_ = nullptr;  // the progress line in the window
};

}  // namespace kelvara
