#pragma once
// The shape every tool window's sequences share. A window owns one SequenceSteps: its link,
// its exchange policy and its link-lost reaction. Each sequence is a Sequence in the
// coroutine's frame: a step awaits one guarded exchange and comes back false once the
// sequence must end (the window is gone, dead or stopped), after the window's link-lost
// reaction has run, once however many sequences fail (unless the window reports each
// failure). A step that waited for the link looks again once it holds it, so a window that
// has lost the link sends nothing more. The end-of-sequence work runs when the Sequence goes
// out of scope, unless the window is gone by then.
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

#include <QCoro/QCoroTask>

#include "link/drive_link.h"
#include "link/exchange_policy.h"

namespace kelvara {

class SequenceSteps {
 public:
  using Reaction = std::function<QCoro::Task<>(QString message)>;
  // What the window's other sequences do once one of them has lost the link.
  enum class AfterLinkLost {
    // Nothing more is sent: every sequence ends at its next step, a step that was waiting for
    // the link included, and the reaction runs once.
    SendNothing,
    // A request asked for before the window was disabled still makes its attempts, and the
    // reaction runs for each one that fails (the error check window).
    ReportEach,
  };

  // `abandonWhenGone`: the attempts of an exchange stop once the window has gone.
  SequenceSteps(QObject* window, DriveLink& link, Reaction linkLost,
                ExchangePolicy policy = ExchangePolicy::Guarded(), bool abandonWhenGone = false,
                AfterLinkLost afterLinkLost = AfterLinkLost::SendNothing);

  QObject* window() const { return window_; }
  // True once the link was lost.
  bool dead() const { return dead_; }
  // The window's link-lost reaction with `message`; with SendNothing, nothing when it
  // already ran.
  QCoro::Task<> LinkLost(QString message);
  // The same with a reaction of the caller's for this one case.
  QCoro::Task<> LinkLost(Reaction reaction, QString message);

 private:
  friend class Sequence;
  QObject* window_;
  DriveLink& link_;
  Reaction linkLost_;
  ExchangePolicy policy_;
  bool abandonWhenGone_;
  AfterLinkLost afterLinkLost_;
  bool dead_ = false;
};

class Sequence {
 public:
  // After each step, a stop check may end the sequence (true: stopped).
  using StopCheck = std::function<QCoro::Task<bool>()>;

  explicit Sequence(SequenceSteps& steps, std::function<void()> atEnd = {}, StopCheck stop = {});
  ~Sequence();
  Sequence(const Sequence&) = delete;
  Sequence& operator=(const Sequence&) = delete;

  // The window is gone, or dead and sending nothing more.
  bool over() const {
    return window_.isNull() ||
           (steps_->dead_ && steps_->afterLinkLost_ == SequenceSteps::AfterLinkLost::SendNothing);
  }
  // One guarded exchange; false ends the sequence.
  QCoro::Task<bool> Exchange(std::uint8_t code, float reg, float value,
                             std::optional<ExchangeResult>* result = nullptr);
  QCoro::Task<bool> Exchange(ExchangePolicy policy, std::uint8_t code, float reg, float value,
                             std::optional<ExchangeResult>* result = nullptr);
  // The stop check alone: true ends the sequence (stopped, gone or dead).
  QCoro::Task<bool> Stopped();
  // An exchange and the stop check after it: false ends the sequence.
  QCoro::Task<bool> Step(std::uint8_t code, float reg, float value,
                         std::optional<ExchangeResult>* result = nullptr);

 private:
  QPointer<QObject> window_;
  SequenceSteps* steps_;
  std::function<void()> atEnd_;
  StopCheck stop_;
};

}  // namespace kelvara
