#include "app/conventions.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "app/app_context.h"
#include "app/link_lamp.h"
#include "link/notifier.h"

namespace kelvara {

void BeginBusy(AppContext& ctx) {
  ctx.lamp.SetBusy();
  ctx.state.CommIdle = kFalse;
}

void EndBusy(AppContext& ctx) {
  ctx.state.CommIdle = kTrue;
  ctx.lamp.SetIdle();
}

QCoro::Task<> ReportLinkLost(AppContext& ctx, QWidget* window, QTimer* timer,
                             QString message, bool usesCommIdle) {
  QPointer<QWidget> w(window);
  QPointer<QTimer> t(timer);
  // Stop the timer first so that no tick starts while the message is up.
  if (t) t->stop();
  co_await ctx.notifier.Show({message, text::kComErrorTitle});
  if (usesCommIdle) EndBusy(ctx);
  if (w) w->setEnabled(false);
  if (t) t->stop();
}

}  // namespace kelvara
