#pragma once
// The shape every tool window's sequences share. A window owns one SequenceSteps (through its
// ToolScope, app/tool_scope.h): its link, its exchange policy and its link-lost reaction.
// Each sequence is a Sequence in the coroutine's frame: a step awaits one guarded exchange
// and comes back false once the sequence must end (the window is gone, dead or stopped),
// after the window's link-lost reaction has run, once however many sequences fail (unless the
// window reports each failure). A step that waited for the link looks again once it holds it,
// so a window that has lost the link sends nothing more. The end-of-sequence work runs when
// the Sequence goes out of scope, unless the window is gone by then.
//
// What a suspended sequence asks after a wait (gone? dead?) it reads from a Life shared with
// the steps, which outlives the window: nothing of the window is touched once it has gone.
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QCoro/QCoroTask>

#include "link/capture_poll.h"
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

  // The window's state as its suspended coroutines see it; kept alive by them.
  struct Life {
    bool gone = false;  // the window (or its steps) has been destroyed
    bool dead = false;  // the link was lost
    bool sendNothing = true;
    // The window is gone, or dead and sending nothing more.
    bool over() const { return gone || (dead && sendNothing); }
  };

  // `abandonWhenGone`: the attempts of an exchange stop once the window has gone.
  SequenceSteps(QObject* window, DriveLink& link, Reaction linkLost,
                ExchangePolicy policy = ExchangePolicy::Guarded(), bool abandonWhenGone = false,
                AfterLinkLost afterLinkLost = AfterLinkLost::SendNothing);
  // Every sequence of the window ends at its next step.
  ~SequenceSteps();
  SequenceSteps(const SequenceSteps&) = delete;
  SequenceSteps& operator=(const SequenceSteps&) = delete;

  QObject* window() const { return window_; }
  DriveLink& link() const { return link_; }
  std::shared_ptr<const Life> life() const { return life_; }
  // True once the link was lost.
  bool dead() const { return life_->dead; }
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
  std::shared_ptr<Life> life_;
};

class Sequence {
 public:
  // After each step, a stop check may end the sequence (true: stopped).
  using StopCheck = std::function<QCoro::Task<bool>()>;

  // One request of a run that holds the link throughout (ExchangeHeld).
  struct Request {
    std::uint8_t code;
    float reg;
    float value;
    ExchangePolicy policy = ExchangePolicy::Guarded();
  };

  // `linkLost`: this sequence's own reaction to a lost link instead of the window's.
  explicit Sequence(SequenceSteps& steps, std::function<void()> atEnd = {}, StopCheck stop = {},
                    SequenceSteps::Reaction linkLost = {});
  ~Sequence();
  Sequence(const Sequence&) = delete;
  Sequence& operator=(const Sequence&) = delete;

  // The window is gone, or dead and sending nothing more.
  bool over() const { return life_->over(); }
  // One guarded exchange; false ends the sequence.
  QCoro::Task<bool> Exchange(std::uint8_t code, float reg, float value,
                             std::optional<ExchangeResult>* result = nullptr);
  QCoro::Task<bool> Exchange(ExchangePolicy policy, std::uint8_t code, float reg, float value,
                             std::optional<ExchangeResult>* result = nullptr);
  // Guarded exchanges one after the other with the link held throughout, so that no other
  // sequence's request comes between them (a test started and its response read straight
  // after). The run stops at the first that fails; false ends the sequence, true leaves each
  // request's result in `results`.
  QCoro::Task<bool> ExchangeHeld(std::vector<Request> requests,
                                 std::vector<ExchangeResult>* results = nullptr);
  // The stop check alone: true ends the sequence (stopped, gone or dead).
  QCoro::Task<bool> Stopped();
  // An exchange and the stop check after it: false ends the sequence.
  QCoro::Task<bool> Step(std::uint8_t code, float reg, float value,
                         std::optional<ExchangeResult>* result = nullptr);
  // The capture status polled until the trace capture is complete (link/capture_poll.h), the
  // stop check after each good poll. False ends the sequence: gone, dead, stopped, or the
  // link lost or the capture never complete, after the link-lost reaction.
  QCoro::Task<bool> AwaitCapture(CapturePollLimits limits, const float& traceTime);

 private:
  QCoro::Task<> LinkLost(QString message);

  std::shared_ptr<const SequenceSteps::Life> life_;
  SequenceSteps* steps_;
  std::function<void()> atEnd_;
  StopCheck stop_;
  SequenceSteps::Reaction linkLost_;
};

}  // namespace kelvara
