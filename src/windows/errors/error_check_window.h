#pragma once
// "Err Check": the drive's ten error records as columns of lamps, red for an error bit that
// is set, the current record's red lamps blinking, and the two erase buttons.
#include <QWidget>

#include <array>
#include <optional>

#include <QCoro/QCoroTask>

#include "common/vb_bool.h"
#include "app/tool_scope.h"
#include "link/drive_link.h"

class QPushButton;
class QTimer;

namespace kelvara {

struct AppContext;
class LampShape;

class ErrorCheckWindow : public QWidget {
 public:
  // Five attempts, no settling wait.
  static constexpr ExchangePolicy kExchange{5, ExchangePolicy::Wait::Turnaround, 0, false};
  static constexpr int kBlinkMs = 200;
  static constexpr int kRecords = 10;
  static constexpr int kLampsPerRecord = 16;
  static inline const QColor kRed{255, 0, 0};
  static inline const QColor kGreen{0, 255, 0};

  explicit ErrorCheckWindow(AppContext& ctx, QWidget* parent = nullptr);
  ~ErrorCheckWindow() override;

  // Lamp 16 x record + bit.
  LampShape* lamp(int index) const { return lamps_[static_cast<std::size_t>(index)]; }
  VbBool BlinkBusy() const { return blinkBusy_; }
  bool passRunning() const { return passRunning_; }
  // True once the link was lost: the window is disabled and starts nothing more.
  bool dead() const { return scope_.dead(); }
  // Completed reads of the history, and blink passes that ran to their end, since the window
  // opened.
  int loads() const { return loads_; }
  int passes() const { return passes_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void BuildLamps();
  void BuildLabels();
  QPushButton* MakeButton(int index, const QString& caption, QColor colour, int left);
  void ShowHistory(const QByteArray& reply);
  void OnTick();
  // Closes the window's frame in the workspace (or the window itself when it has none).
  void CloseFrame();

  QCoro::Task<bool> Load();
  QCoro::Task<> Erase(int index);
  QCoro::Task<> BlinkPass();
  QCoro::Task<> OnLinkLost(QString message);

  AppContext& ctx_;
  ToolScope scope_;
  std::array<LampShape*, kRecords * kLampsPerRecord> lamps_{};
  std::array<QPushButton*, 2> command_{};
  QTimer* timer_ = nullptr;
  VbBool blinkBusy_ = kFalse;
  bool passRunning_ = false;
  int loads_ = 0;
  int passes_ = 0;
};

}  // namespace kelvara
