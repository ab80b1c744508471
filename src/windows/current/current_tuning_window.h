#pragma once
// "Current Tuning": the two gains of the drive's current loop and its current step test,
// whose 200-sample response is drawn on the window's own chart. Reached only through the
// access code gate.
#include <QWidget>

#include <array>
#include <memory>
#include <optional>
#include <vector>

#include <QCoro/QCoroTask>

#include "app/tool_scope.h"
#include "app/window_host.h"
#include "link/drive_link.h"
#include "windows/current/current_assistant.h"
#include "windows/current/current_tuning_values.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace kelvara {

struct AppContext;
class CurrentChart;

class CurrentTuningWindow : public QWidget, public ClosesAfterExchange, private CurrentAssistantHost {
 public:
  static constexpr int kAttempts = 12;
  static constexpr int kRedrawIntervalMs = 100;

  CurrentTuningWindow(AppContext& ctx, std::shared_ptr<CurrentTuningValues> values,
                      QWidget* parent = nullptr);
  ~CurrentTuningWindow() override;

  CurrentChart* chart() const { return chart_; }
  const std::vector<float>& StepSamples() const { return stepSamples_; }
  float StepTop() const { return stepTop_; }
  const CurrentTuningValues& values() const { return *values_; }
  // True while one of the window's sequences (opening, Start, an Enter write, closing) runs.
  bool running() const { return running_; }
  // True once the link was lost: the window is disabled and starts nothing more.
  bool ClosingAfterExchange() const override { return closing_; }
  bool dead() const { return scope_.dead(); }
  // The tuning assistant's controls and panel (current_assistant.h).
  CurrentAssistant* assistant() const { return assistant_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The window's exchanges: most as the other windows'; the amplitude write waits only the
  // poll interval for its reply; the closing write waits so too and does not settle; the step
  // test's start and response read follow each other without a settling wait between.
  static constexpr ExchangePolicy kGuarded = ExchangePolicy::Guarded();
  static constexpr ExchangePolicy kPolled{kAttempts, ExchangePolicy::Wait::Poll, 0, true};
  static constexpr ExchangePolicy kClosing{kAttempts, ExchangePolicy::Wait::Poll, 0, false};
  static constexpr ExchangePolicy kBackToBack{kAttempts, ExchangePolicy::Wait::Turnaround, 0, false};

  void BuildControls();
  void OnStart();
  void OnTick();
  bool OnKey(int box, QKeyEvent* key);
  void UpdateStartEnabled();

  QCoro::Task<> Load();
  QCoro::Task<> StartSequence();
  QCoro::Task<> EnterAction(int box);
  QCoro::Task<> CloseSequence();

  QCoro::Task<> OnLinkLost(QString message);

  // The step test's response on screen (Start's and the assistant's).
  void ShowResponse(const ExchangeResult& response);

  // What the assistant asks of the window.
  ToolScope& Scope() override { return scope_; }
  CurrentChart* Chart() override { return chart_; }
  bool Occupied() const override { return !loaded_ || running_ || scope_.dead() || closing_; }
  void SetAssistantRunning(bool running) override;
  float StepAmps() override;
  std::optional<ShownStep> StepShown() const override;
  void StepRecorded(tuning::CurrentGains gains, const ExchangeResult& response) override;
  void ShowGains(tuning::CurrentGains gains) override;
  tuning::CurrentGains DriveGains() const override;
  void ShowSamples(const std::vector<float>& samples) override;

  AppContext& ctx_;
  ToolScope scope_;
  std::shared_ptr<CurrentTuningValues> values_;
  CurrentChart* chart_ = nullptr;
  std::array<QLabel*, 4> valueLabels_{};  // Label3(0..3)
  std::array<QLineEdit*, 3> text_{};
  QPushButton* start_ = nullptr;
  QTimer* dataSource_ = nullptr;
  CurrentAssistant* assistant_ = nullptr;
  tuning::CurrentGains stepGains_;  // the gains the step on screen was recorded with

  float stepTop_ = 0;
  std::vector<float> stepSamples_;
  bool loaded_ = false;
  bool running_ = false;
  bool closing_ = false;
  bool closeDone_ = false;
};

}  // namespace kelvara
