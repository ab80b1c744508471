#pragma once
// "Please Input Code": the gate in front of the current tuning window. The right access code
// opens that window under the one-tool-window rule; the gate sends nothing to the drive.
#include <QWidget>

#include <optional>

#include <QCoro/QCoroTask>

#include "app/tool_scope.h"

class QLineEdit;
class QPushButton;

namespace kelvara {

struct AppContext;

class AccessGateWindow : public QWidget {
 public:
  static inline const QString kWrongCode = QStringLiteral("密码错误！");
  static inline const QString kRightCode = QStringLiteral("密码正确！");
  // Rounds of the key derivation between two passes of the event loop.
  static constexpr int kRoundsPerSlice = 4000;

  explicit AccessGateWindow(AppContext& ctx, QWidget* parent = nullptr);

  // True from "ok" until the answer has been shown.
  bool checking() const { return checking_; }

 private:
  void OnOk();
  QCoro::Task<> Check();
  // Whether `code` is the access code; its bytes are wiped afterwards. Nullopt once the
  // window has gone.
  QCoro::Task<std::optional<bool>> Matches(QString code);
  void CloseGate();

  AppContext& ctx_;
  ToolScope scope_{this, ctx_};
  QLineEdit* text_ = nullptr;
  QPushButton* ok_ = nullptr;
  bool checking_ = false;
};

}  // namespace kelvara
