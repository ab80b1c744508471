#pragma once
// "Digital Monitor": the drive's position error, velocity and current, captured again every
// 3210 ms and drawn on the chart, with pause and resume from the main menu's "Digital_monitor"
// item (whose caption is the run state) or a press on the chart.
#include <QSize>
#include <QWidget>

#include <array>
#include <optional>

#include <QCoro/QCoroTask>

#include "app/monitor_control.h"
#include "app/tool_scope.h"
#include "link/capture_poll.h"
#include "link/drive_link.h"

class QLabel;
class QStatusBar;
class QTimer;

namespace kelvara {

struct AppContext;
class ChartWidget;

class MonitorWindow : public QWidget, public MonitorControl {
 public:
  // The menu item's captions.
  static inline const QString kPauseCaption = QStringLiteral("pause");
  static inline const QString kGoOnCaption = QStringLiteral("Go On");
  static inline const QString kClosedCaption = QStringLiteral("DigitalMonior");
  static inline const QString kCaptureFailed = QStringLiteral("Receive figure data failed!");
  static constexpr ExchangePolicy kExchange = ExchangePolicy::Guarded();
  // The capture: twelve failed polls, or a 7th not-complete reply, end the wait; the wait of
  // one capture is clamped.
  static constexpr CapturePollLimits kCapturePoll{10, 5, true};
  static constexpr int kTickIntervalMs = 3210;

  explicit MonitorWindow(AppContext& ctx, QWidget* parent = nullptr);
  ~MonitorWindow() override;

  // The main window's command: the timer is the polling.
  bool PollingEnabled() const override;
  void SetPollingEnabled(bool enabled) override;

  ChartWidget* chart() const { return chart_; }
  // True while the opening sequence or a refresh cycle runs.
  bool sequenceRunning() const { return running_; }
  // True once the link was lost: the window is disabled and starts nothing more.
  bool dead() const { return scope_.dead(); }
  // Completed captures drawn since the window opened.
  int captures() const { return captures_; }

  QSize sizeHint() const override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildStatusBar();
  void SetPanel(int panel, const QString& text);
  // Paused from the menu or the chart; the menu item shows it ("Go On").
  bool Paused() const { return paused_; }
  void ShowCaption();
  void PauseFromChart();
  void OnTick();

  QCoro::Task<> Open();
  QCoro::Task<> Refresh();

  // The pause check after a step: a paused window leaves its sequence here.
  QCoro::Task<bool> PausedAfterPoll();
  // The link-lost reaction; the opening's leaves CommIdle and the lamp to AfterOpening.
  QCoro::Task<> OnLinkLost(QString message);
  void PausedExit();
  // The part of the menu command that follows the window's load.
  void AfterOpening();
  void Draw(const std::vector<float>& values);

  AppContext& ctx_;
  ToolScope scope_;
  QStatusBar* status_ = nullptr;
  std::array<QLabel*, 9> panels_{};  // 1..8
  ChartWidget* chart_ = nullptr;
  QTimer* timer_ = nullptr;
  bool running_ = false;
  bool opening_ = false;
  bool paused_ = false;
  int captures_ = 0;
};

}  // namespace kelvara
