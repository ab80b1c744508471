/*
 * Forwards the start and end of a busy operation to the context's arbiter, and runs the link-lost
 * reaction as a coroutine; the bool overload only maps onto the LinkLostBusy form.
 */
#include "app/conventions.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "app/app_context.h"
#include "link/notifier.h"

namespace kelvara {

void BeginBusy(AppContext& ctx) { ctx.arbiter.BeginBusy(); }

void EndBusy(AppContext& ctx) { ctx.arbiter.EndBusy(); }

QCoro::Task<> ReportLinkLost(AppContext& ctx, QWidget* window, QTimer* timer, QString message,
                             LinkLostBusy busy) {
  QPointer<QWidget> w(window);
  QPointer<QTimer> t(timer);
  // Stop the timer first so that no tick starts while the message is up.
  if (t) t->stop();
  // The window and timer are held through QPointer because this await can outlast them, and every
  // later step checks them first; the second stop catches a timer started again while the message
  // was up.
  co_await ctx.notifier.Show({message, text::kComErrorTitle});
  if (busy == LinkLostBusy::End) ctx.arbiter.EndBusy();
  if (busy == LinkLostBusy::CommIdleOnly) ctx.arbiter.SetCommIdle(true);
  if (w) w->setEnabled(false);
  if (t) t->stop();
}

QCoro::Task<> ReportLinkLost(AppContext& ctx, QWidget* window, QTimer* timer, QString message,
                             bool usesCommIdle) {
  // True maps to End and false to Leave, so CommIdleOnly is reached only through the other
  // overload.
  return ReportLinkLost(ctx, window, timer, std::move(message),
                        usesCommIdle ? LinkLostBusy::End : LinkLostBusy::Leave);
}

}  // namespace kelvara
