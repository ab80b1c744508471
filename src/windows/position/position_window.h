#pragma once
// "Position Tuning": the position loop's parameters, the drive's test move with its trace
// capture, and the chart of the captured response with the simulated reference.
#include <QWidget>

#include <array>
#include <optional>

#include <QCoro/QCoroTask>

#include "common/vb_bool.h"
#include "app/app_context.h"
#include "app/tool_scope.h"
#include "link/drive_link.h"
#include "windows/position/position_tuner.h"
#include "windows/position/test_move_sequence.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStatusBar;
class QTabWidget;
class QTimer;

namespace kelvara {

struct AppContext;
class ChartWidget;

class PositionTuningWindow : public QWidget, private TestMoveHost, private PositionTunerHost {
 public:
  static inline const QString kStart = QStringLiteral("Start?");
  static inline const QString kStop = QStringLiteral("Stop?");
  static constexpr ExchangePolicy kExchange = ExchangePolicy::Guarded();
  static constexpr int kTickIntervalMs = 3210;

  explicit PositionTuningWindow(AppContext& ctx, QWidget* parent = nullptr);
  ~PositionTuningWindow() override;

  ChartWidget* chart() const { return chart_; }
  VbBool TracePresent() const { return tracePresent_; }
  std::int32_t MoveTime() const { return moveTime_; }
  // True while the opening reads run.
  bool loading() const { return loading_; }
  // True once the link was lost: the window is disabled and starts nothing more.
  bool dead() const { return scope_.dead(); }
  PositionTuner* tuner() const { return tuner_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildStatusBar();
  void BuildParameterTab(QWidget* page);
  void BuildMoveTab(QWidget* page);
  void BuildCurveTab(QWidget* page);
  QPushButton* MakeStartStop(QWidget* page, int index);
  void SetPanel(int panel, const QString& text);
  // The test move runs (the buttons read "Stop?") or not ("Start?").
  void SetMoveRunning(bool running);
  void UpdateButtonsEnabled();
  void SetMoveInputsEnabled(bool enabled);

  void OnButton();
  void OnCurveBox(int index);
  // The ticked curve boxes decide which channels a new capture draws.
  void TakeCurveChoices();
  void OnTick();

  QCoro::Task<> Load();
  QCoro::Task<> EnterWrite(int box);
  QCoro::Task<> StartSequence();
  QCoro::Task<> StopSequence();
  QCoro::Task<> CaptureTick();

  // The link-lost reaction; the stop check's own, which leaves the lamp alone.
  QCoro::Task<> OnLinkLost(QString message);
  QCoro::Task<> OnStopLost(QString message);
  QCoro::Task<> StopTestMove();
  void HandOver(const std::vector<float>& values, bool tick);
  // A capture into the shared trace, with the simulated reference and the curves ticked.
  void TakeTrace(const std::vector<float>& values);

  // What the start sequence asks of the window.
  TestMoveEntries MoveEntries() const;
  double ParamEntry(std::size_t row) const override;
  void ShowParam(std::size_t row, float value) override;
  void ShowFallback(MoveEntry entry, const QString& fallback) override;
  // When the move was stopped meanwhile: stop it on the drive and end the sequence.
  QCoro::Task<bool> StopCheck() override;
  void MoveStarted(quint32 clockMs) override { moveStart_ = clockMs; }
  void TraceDelivered(const std::vector<float>& values) override { HandOver(values, false); }
  void Running() override;
  void Ended() override;

  // What the tuning assistant asks of the window.
  ToolScope& Scope() override { return scope_; }
  bool Occupied() const override;
  void SetTunerRunning(bool running) override;
  TuneMoveEntries MoveSettings() const override;
  void ShowGains(const tuning::PositionGains& gains) override;
  void CaptureRecorded(const std::vector<float>& trace) override;

  AppContext& ctx_;
  ToolScope scope_;
  QStatusBar* status_ = nullptr;
  std::array<QLabel*, 10> panels_{};  // 1..9
  ChartWidget* chart_ = nullptr;
  QTabWidget* tabs_ = nullptr;
  std::array<QLineEdit*, 14> text_{};
  std::array<QPushButton*, 3> command_{};
  std::array<QCheckBox*, 9> check_{};
  QComboBox* combo_ = nullptr;
  QTimer* dataSource_ = nullptr;
  PositionTuner* tuner_ = nullptr;

  VbBool tracePresent_ = kFalse;
  quint32 moveStart_ = 0;
  std::int32_t moveTime_ = 0;
  bool loading_ = false;
  int startRunning_ = 0;
  int stopRunning_ = 0;
  bool tickRunning_ = false;
  bool moveRunning_ = false;  // shown by the buttons' captions
};

}  // namespace kelvara
