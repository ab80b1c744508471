/*
 * Builds the small password window and checks the typed code against the stored digest. Once the
 * code matches, it asks the window arbiter to open the current tuning window. OnOk starts Check, a
 * coroutine that disables the controls and awaits Matches. Matches runs the key derivation in
 * slices between event-loop passes. checking_ blocks a second check while one runs. Every await
 * goes through scope_, which ends the coroutine when the window is gone.
 */
#include "windows/auxiliary/access_gate_window.h"

#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPushButton>

#include "app/app_context.h"
#include "app/text_fit.h"
#include "app/window_host.h"
#include "common/twips.h"
#include "link/notifier.h"
#include "common/access_code.h"

namespace kelvara {

AccessGateWindow::AccessGateWindow(AppContext& ctx, QWidget* parent) : QWidget(parent), ctx_(ctx) {
  setObjectName(QStringLiteral("Form6"));
  setWindowTitle(QStringLiteral("Please Input Code"));
  // The window's sizes and places are in twips, converted by the helpers.
  setFixedSize(TwipsSize(3090, 525));

  text_ = new QLineEdit(this);
  text_->setObjectName(QStringLiteral("Text1"));
  text_->setGeometry(TwipsRect(120, 120, 1815, 300));
  text_->setEchoMode(QLineEdit::Password);
  text_->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));  // "*"
  text_->setAccessibleName(QStringLiteral("Access code"));
  text_->setContextMenuPolicy(Qt::NoContextMenu);
  FitBoxFont(text_, QStringLiteral("******"));
  // Return in the box and a click on "ok" both lead to the same check.
  connect(text_, &QLineEdit::returnPressed, this, &AccessGateWindow::OnOk);

  ok_ = new QPushButton(QStringLiteral("ok"), this);
  ok_->setObjectName(QStringLiteral("Command1"));
  ok_->setGeometry(TwipsRect(2160, 120, 735, 300));
  FitButtonFont(ok_);
  connect(ok_, &QPushButton::clicked, this, &AccessGateWindow::OnOk);

  // Focusing the window puts the cursor in the code box.
  setFocusProxy(text_);
}

void AccessGateWindow::OnOk() {
  // A second Return or click during a check is ignored.
  if (checking_) return;
  Check();
}

QCoro::Task<std::optional<bool>> AccessGateWindow::Matches(QString code) {
  QByteArray bytes = code.toUtf8();
  // The caller's copy of the code is overwritten as soon as it has been converted to bytes.
  code.fill(QLatin1Char('\0'));
  const AccessCodeSetting setting = ReadAccessCodeFile(ToolSettingsPath());
  const std::optional<AccessCodeRecord>& record = setting.record;
  if (!record) {
    qWarning("kelvara: the access code settings are incomplete or malformed; no code is accepted "
             "until one is set with --set-access-code (%s)", qUtf8Printable(setting.problem));
    bytes.fill('\0');
    // Without a valid record, every code is answered as wrong.
    co_return false;
  }
  Pbkdf2Sha256 job(bytes, record->salt, record->iterations);
  bytes.fill('\0');
  // The derivation takes a noticeable time by design; the event loop runs between slices so
  // the tool stays responsive meanwhile.
  while (!job.Step(kRoundsPerSlice)) {
    // With 100000 rounds and 4000 per slice, the loop makes 25 Step calls. If the window goes away
    // meanwhile, the answer is nullopt.
    if (!co_await scope_.NextPass()) co_return std::nullopt;
  }
  QByteArray key = job.key();
  // The digest is compared without stopping at the first differing byte.
  const bool match = ConstantTimeEqual(key, record->hash);
  key.fill('\0');
  co_return match;
}

QCoro::Task<> AccessGateWindow::Check() {
  checking_ = true;
  text_->setEnabled(false);
  ok_->setEnabled(false);
  // The typed code leaves the box at once; it is compared as typed, whole: no trimming.
  QString code = text_->text();
  text_->clear();
  const std::optional<bool> right = co_await Matches(std::move(code));
  // The window has gone, so no widget is touched.
  if (!right) co_return;

  if (!*right) {
    if (!co_await scope_.Show({kWrongCode, text::kPromptTitle})) co_return;
    // The box is enabled again only after the message has been dismissed.
    text_->setEnabled(true);
    ok_->setEnabled(true);
    text_->setFocus();
    checking_ = false;
    co_return;
  }

  if (!co_await scope_.Show({kRightCode, text::kPromptTitle})) co_return;
  // The success message is shown first, and only then is the tuning window opened.
  switch (ctx_.arbiter.Open(WindowKind::CurrentTuning, kSlotCurrentTuning).outcome) {
    case ToolWindowArbiter::Opening::Opened:
    case ToolWindowArbiter::Opening::Unavailable:
      CloseGate();
      co_return;
    case ToolWindowArbiter::Opening::AlreadyOpen:
      // The current tuning window is the open one already: the gate stays, disabled, until
      // it is closed.
      checking_ = false;
      co_return;
    case ToolWindowArbiter::Opening::Refused: {
      QCoro::Task<> refusal = ctx_.arbiter.ShowRefusal();
      // The gate closes only after the refusal has been shown, unless the window went away
      // meanwhile.
      if (!co_await scope_.Await(std::move(refusal))) co_return;
      CloseGate();
      co_return;
    }
  }
}

void AccessGateWindow::CloseGate() {
  checking_ = false;
  // Inside a workspace, the frame is closed; on its own, the gate closes itself.
  if (auto* frame = qobject_cast<QMdiSubWindow*>(parentWidget())) {
    frame->close();
  } else {
    close();
  }
}

}  // namespace kelvara
