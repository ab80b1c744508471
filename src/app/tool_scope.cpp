/*
 * Implements the scope's guarded waits. Each one copies the shared Life pointer before its first
 * suspension, then awaits its work: a link-lost report, a message box, a link timer, an event-loop
 * pass, a caller's task or a guarded exchange. It then answers whether the window is still there,
 * so the scope itself may be destroyed while the coroutine is suspended. The constructors hand the
 * link, policy and reaction to SequenceSteps, and the slot to a claim on the arbiter.
 */
#include "app/tool_scope.h"

#include <QCoreApplication>
#include <QWidget>

#include "app/app_context.h"
#include "link/guarded_exchange.h"
#include "link/resume_point.h"

namespace kelvara {

namespace {
// Used by the two-argument constructor. A link lost in such a window still marks the Life dead
// through SequenceSteps::LinkLost, but shows nothing.
QCoro::Task<> NoReaction(QString) { co_return; }
}  // namespace

ToolScope::ToolScope(QObject* window, AppContext& ctx, std::optional<ToolSlot> slot,
                     Reaction linkLost, Options options)
    : SequenceSteps(window, ctx.link, std::move(linkLost), options.policy,
                    options.abandonWhenGone, options.afterLinkLost),
      ctx_(ctx),
      claim_(ctx.arbiter, slot) {}

ToolScope::ToolScope(QObject* window, AppContext& ctx)
    : ToolScope(window, ctx, std::nullopt, [](QString m) { return NoReaction(std::move(m)); },
                Options{}) {}

QCoro::Task<bool> ToolScope::ReportLinkLost(QString message, QTimer* timer, LinkLostBusy busy) {
  // The Life is shared with SequenceSteps, whose destructor and the window's destroyed signal set
  // gone, so it can still be read after resumption.
  const std::shared_ptr<const Life> life = this->life();
  // ctx_ and window() are read here, before the first suspension, while the scope surely exists.
  QCoro::Task<> reported =
      kelvara::ReportLinkLost(ctx_, qobject_cast<QWidget*>(window()), timer, std::move(message), busy);
  co_await reported;
  co_return !life->gone;
}

QCoro::Task<bool> ToolScope::Show(Message message) {
  const std::shared_ptr<const Life> life = this->life();
  QCoro::Task<> shown = ctx_.notifier.Show(std::move(message));
  co_await shown;
  co_return !life->gone;
}

QCoro::Task<bool> ToolScope::Wait(int ms) {
  const std::shared_ptr<const Life> life = this->life();
  QCoro::Task<> waited = ctx_.link.WaitMs(ms);
  co_await waited;
  co_return !life->gone;
}

QCoro::Task<bool> ToolScope::NextPass() {
  const std::shared_ptr<const Life> life = this->life();
  // Resumed by the application, not the window: a window that goes meanwhile still lets the
  // coroutine end.
  co_await TimerResume(QCoreApplication::instance(), 0);
  co_return !life->gone;
}

QCoro::Task<bool> ToolScope::Await(QCoro::Task<> task) {
  const std::shared_ptr<const Life> life = this->life();
  co_await task;
  co_return !life->gone;
}

QCoro::Task<bool> ToolScope::Exchange(ExchangePolicy policy, std::uint8_t code, float reg,
                                      float value, std::optional<ExchangeResult>* result) {
  const std::shared_ptr<const Life> life = this->life();
  QCoro::Task<std::optional<ExchangeResult>> exchanged =
      GuardedExchange(ctx_.link, code, reg, value, policy, window());
  std::optional<ExchangeResult> r = co_await exchanged;
  // When the window has gone, the reply is dropped and *result is left as it was; the caller reads
  // it only after true.
  if (life->gone) co_return false;
  *result = std::move(r);
  co_return true;
}

}  // namespace kelvara
