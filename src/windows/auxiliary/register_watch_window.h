#pragma once
// "110": a diagnostic window that, once started, reads five pairs of the drive's internal
// registers every 1.2 s and shows each pair as one number. Not a tool window: it keeps out of
// the other windows' way only through the link, which it holds for each request's attempts.
#include <QWidget>

#include <array>

#include <QCoro/QCoroTask>

#include "app/tool_scope.h"
#include "link/exchange_policy.h"

class QLineEdit;
class QPushButton;
class QTimer;

namespace kelvara {

struct AppContext;

class RegisterWatchWindow : public QWidget {
 public:
  static inline const QString kStart = QStringLiteral("Ok?");
  static inline const QString kStop = QStringLiteral("Abort?");
  // Five attempts for each pair, no settling wait.
  static constexpr ExchangePolicy kExchange{5, ExchangePolicy::Wait::Turnaround, 0, false};
  static constexpr int kIntervalMs = 1200;

  explicit RegisterWatchWindow(AppContext& ctx, QWidget* parent = nullptr);

  QTimer* timer() const { return timer_; }
  // True while a poll runs; a tick meanwhile starts nothing.
  bool polling() const { return polling_; }

 private:
  void OnButton();
  void OnTick();
  QCoro::Task<> Poll();

  AppContext& ctx_;
  ToolScope scope_{this, ctx_};
  std::array<QLineEdit*, 5> text_{};
  QPushButton* button_ = nullptr;
  QTimer* timer_ = nullptr;
  bool polling_ = false;
};

}  // namespace kelvara
