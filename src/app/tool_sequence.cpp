/*
 * Runs the step machinery. SequenceSteps holds the window's link, policy and reaction, and a Life
 * shared by pointer with every Sequence. The Life is set gone by the window's destroyed signal or
 * the steps' destructor, and dead by a link-lost reaction. Each Sequence exchange goes through
 * ExchangeHeld, which takes the link lease and checks over() before and after every request. On
 * the first failed request it releases the lease, then runs the reaction. Step adds the stop
 * check, and AwaitCapture maps PollCaptureStatus's end to true, false or a reaction.
 */
#include "app/tool_sequence.h"

#include "link/guarded_exchange.h"
#include "link/notifier.h"

namespace kelvara {

namespace {
// Handed to the link-lost reaction like a lost link when the capture polls but never completes.
const QString kCaptureNeverCompleted = QStringLiteral("Receive figure data failed!");
}  // namespace

SequenceSteps::SequenceSteps(QObject* window, DriveLink& link, Reaction linkLost,
                             ExchangePolicy policy, bool abandonWhenGone,
                             AfterLinkLost afterLinkLost)
    : window_(window),
      link_(link),
      linkLost_(std::move(linkLost)),
      policy_(policy),
      abandonWhenGone_(abandonWhenGone),
      afterLinkLost_(afterLinkLost),
      life_(std::make_shared<Life>()) {
  // With SendNothing, dead alone makes over() true, so every sequence ends at its next step. With
  // ReportEach, sendNothing stays false, so dead ends nothing and each failure runs the reaction
  // again.
  life_->sendNothing = afterLinkLost_ == AfterLinkLost::SendNothing;
  // The window may go without its steps (they may be owned elsewhere): either ends the
  // sequences. The connection holds the Life, not the steps.
  if (window_) QObject::connect(window_, &QObject::destroyed, [life = life_] { life->gone = true; });
}

// Sequences whose frames outlive the steps still hold the Life and see gone at their next check.
SequenceSteps::~SequenceSteps() { life_->gone = true; }

QCoro::Task<> SequenceSteps::LinkLost(QString message) {
  // With SendNothing, a second failure returns here without running any reaction.
  if (life_->dead && life_->sendNothing) co_return;
  Reaction reaction = linkLost_;
  co_await LinkLost(std::move(reaction), std::move(message));
}

QCoro::Task<> SequenceSteps::LinkLost(Reaction reaction, QString message) {
  if (life_->dead && life_->sendNothing) co_return;
  life_->dead = true;  // set first: a sequence that resumes during the message ends at its step
  QCoro::Task<> shown = reaction(std::move(message));
  co_await shown;
}

Sequence::Sequence(SequenceSteps& steps, std::function<void()> atEnd, StopCheck stop,
                   SequenceSteps::Reaction linkLost)
    : life_(steps.life_),
      steps_(&steps),
      atEnd_(std::move(atEnd)),
      stop_(std::move(stop)),
      linkLost_(std::move(linkLost)) {}

Sequence::~Sequence() {
  // gone is read from the Sequence's own copy of the Life, so this check stays valid even after
  // the steps are destroyed.
  if (!life_->gone && atEnd_) atEnd_();
}

QCoro::Task<> Sequence::LinkLost(QString message) {
  // The sequence's own reaction still goes through the steps' LinkLost, so it marks the Life dead
  // and, with SendNothing, is skipped once a reaction has run.
  if (linkLost_) {
    SequenceSteps::Reaction reaction = linkLost_;
    co_await steps_->LinkLost(std::move(reaction), std::move(message));
  } else {
    co_await steps_->LinkLost(std::move(message));
  }
}

QCoro::Task<bool> Sequence::Exchange(std::uint8_t code, float reg, float value,
                                     std::optional<ExchangeResult>* result) {
  // Read before the first suspension, while the steps surely exist.
  const ExchangePolicy policy = steps_->policy_;
  const bool ok = co_await Exchange(policy, code, reg, value, result);
  co_return ok;
}

QCoro::Task<bool> Sequence::Exchange(ExchangePolicy policy, std::uint8_t code, float reg,
                                     float value, std::optional<ExchangeResult>* result) {
  // A single exchange is a run of one request, so it shares ExchangeHeld's lease, over() checks
  // and reaction. Results are collected only when the caller asks for one.
  std::vector<Request> one{{code, reg, value, policy}};
  std::vector<ExchangeResult> results;
  const bool ok = co_await ExchangeHeld(std::move(one), result ? &results : nullptr);
  if (ok && result) *result = std::move(results.front());
  co_return ok;
}

QCoro::Task<bool> Sequence::ExchangeHeld(std::vector<Request> requests,
                                         std::vector<ExchangeResult>* results) {
  // Without abandonWhenGone the owner is null, and the attempts go on after the window has gone.
  QObject* owner = steps_->abandonWhenGone_ ? steps_->window_ : nullptr;
  DriveLink& link = steps_->link_;
  std::vector<ExchangeResult> got;
  bool failed = false;
  {
    LinkLease lease = co_await link.Acquire();
    // The link may have been lost (or the window closed) while this step waited its turn:
    // then nothing more is sent.
    if (over()) co_return false;
    for (const Request& r : requests) {
      std::optional<ExchangeResult> one =
          co_await GuardedExchangeHeld(link, lease, r.code, r.reg, r.value, r.policy, owner);
      if (over()) co_return false;
      // Example: three requests where the second fails leave one entry in got. *results is not
      // written, and false is returned after the reaction.
      if (!one) {
        failed = true;
        break;
      }
      got.push_back(std::move(*one));
    }
  }
  // The link is free again before the reaction waits for the user.
  if (failed) {
    co_await LinkLost(text::kConnectionAndRestart);
    co_return false;
  }
  // *results is written only when every request succeeded.
  if (results) *results = std::move(got);
  co_return true;
}

QCoro::Task<bool> Sequence::Stopped() {
  // A gone or dead window ends here, without awaiting the stop check.
  if (over()) co_return true;
  if (stop_) {
    const bool stopped = co_await stop_();
    if (stopped) co_return true;
  }
  // Rechecked because the stop check may suspend, and the window may go or the link may be lost
  // meanwhile.
  co_return over();
}

QCoro::Task<bool> Sequence::Step(std::uint8_t code, float reg, float value,
                                 std::optional<ExchangeResult>* result) {
  const bool exchanged = co_await Exchange(code, reg, value, result);
  if (!exchanged) co_return false;
  const bool stopped = co_await Stopped();
  co_return !stopped;
}

QCoro::Task<bool> Sequence::AwaitCapture(CapturePollLimits limits, const float& traceTime) {
  if (over()) co_return false;
  // The polls are abandoned once the window has gone; `dead` is read from the Life, which
  // outlives it.
  std::shared_ptr<const SequenceSteps::Life> life = life_;
  // window_ is read before polling starts. The poll asks over() through the copied Life, and
  // applies the sequence's stop check.
  CapturePollHooks hooks{steps_->window_, [life] { return life->over(); }, stop_};
  const CapturePollEnd end =
      co_await PollCaptureStatus(steps_->link_, limits, traceTime, std::move(hooks));
  // A gone window, or a lost link under SendNothing, ends here before the switch, so the reaction
  // does not run again.
  if (over()) co_return false;
  switch (end) {
    case CapturePollEnd::Complete:
      co_return true;
    case CapturePollEnd::Interrupted:
    // Stopped or gone: the sequence ends quietly, without a reaction.
    case CapturePollEnd::Gone:
      co_return false;
    case CapturePollEnd::LinkLost:
      co_await LinkLost(text::kConnectionAndRestart);
      co_return false;
    case CapturePollEnd::NeverCompleted:
      co_await LinkLost(kCaptureNeverCompleted);
      co_return false;
  }
  // Reached only for a value outside the enum.
  co_return false;
}

}  // namespace kelvara
