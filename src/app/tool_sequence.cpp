#include "app/tool_sequence.h"

#include "app/conventions.h"
#include "link/notifier.h"

namespace kelvara {

SequenceSteps::SequenceSteps(QObject* window, DriveLink& link, Reaction linkLost,
                             ExchangePolicy policy, bool abandonWhenGone,
                             AfterLinkLost afterLinkLost)
    : window_(window),
      link_(link),
      linkLost_(std::move(linkLost)),
      policy_(policy),
      abandonWhenGone_(abandonWhenGone),
      afterLinkLost_(afterLinkLost) {}

QCoro::Task<> SequenceSteps::LinkLost(QString message) {
  if (dead_ && afterLinkLost_ == AfterLinkLost::SendNothing) co_return;
  Reaction reaction = linkLost_;
  co_await LinkLost(std::move(reaction), std::move(message));
}

QCoro::Task<> SequenceSteps::LinkLost(Reaction reaction, QString message) {
  if (dead_ && afterLinkLost_ == AfterLinkLost::SendNothing) co_return;
  dead_ = true;  // set first: a sequence that resumes during the message ends at its step
  QCoro::Task<> shown = reaction(std::move(message));
  co_await shown;
}

Sequence::Sequence(SequenceSteps& steps, std::function<void()> atEnd, StopCheck stop)
    : window_(steps.window_), steps_(&steps), atEnd_(std::move(atEnd)), stop_(std::move(stop)) {}

Sequence::~Sequence() {
  if (!window_.isNull() && atEnd_) atEnd_();
}

QCoro::Task<bool> Sequence::Exchange(std::uint8_t code, float reg, float value,
                                     std::optional<ExchangeResult>* result) {
  const ExchangePolicy policy = steps_->policy_;
  const bool ok = co_await Exchange(policy, code, reg, value, result);
  co_return ok;
}

QCoro::Task<bool> Sequence::Exchange(ExchangePolicy policy, std::uint8_t code, float reg,
                                     float value, std::optional<ExchangeResult>* result) {
  QObject* owner = steps_->abandonWhenGone_ ? window_.data() : nullptr;
  DriveLink& link = steps_->link_;
  std::optional<ExchangeResult> r;
  {
    LinkLease lease = co_await link.Acquire();
    // The link may have been lost (or the window closed) while this step waited its turn:
    // then nothing more is sent.
    if (over()) co_return false;
    r = co_await link.Exchange(policy, code, reg, value, owner);
  }
  if (over()) co_return false;
  if (!r) {
    co_await steps_->LinkLost(text::kConnectionAndRestart);
    co_return false;
  }
  if (result) *result = std::move(r);
  co_return true;
}

QCoro::Task<bool> Sequence::Stopped() {
  if (over()) co_return true;
  if (stop_) {
    const bool stopped = co_await stop_();
    if (stopped) co_return true;
  }
  co_return over();
}

QCoro::Task<bool> Sequence::Step(std::uint8_t code, float reg, float value,
                                 std::optional<ExchangeResult>* result) {
  const bool exchanged = co_await Exchange(code, reg, value, result);
  if (!exchanged) co_return false;
  const bool stopped = co_await Stopped();
  co_return !stopped;
}

}  // namespace kelvara
