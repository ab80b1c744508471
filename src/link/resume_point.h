#pragma once
// Small awaitables for resuming coroutines from the Qt event loop.
#include <QObject>
#include <QTimer>

#include <coroutine>
#include <deque>

namespace kelvara {

// Suspends the caller and resumes it from the event loop after `ms` (0 = next pass), on a
// precise timer. If `context` dies first, the caller is never resumed.
class TimerResume {
 public:
  TimerResume(QObject* context, int ms) : context_(context), ms_(ms) {}
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h) const {
    QTimer::singleShot(ms_ < 0 ? 0 : ms_, Qt::PreciseTimer, context_, [h] { h.resume(); });
  }
  void await_resume() const noexcept {}

 private:
  QObject* context_;
  int ms_;
};

// A one-shot event that coroutines can wait for; Fire() resumes every waiter from the event
// loop. Awaiting after Fire() continues at once.
class OneShotEvent : public QObject {
 public:
  struct Awaiter {
    OneShotEvent* event;
    bool await_ready() const noexcept { return event->fired_; }
    void await_suspend(std::coroutine_handle<> h) { event->waiters_.push_back(h); }
    void await_resume() const noexcept {}
  };
  Awaiter operator co_await() { return Awaiter{this}; }
  void Fire() {
    if (fired_) return;
    fired_ = true;
    for (auto h : waiters_) QTimer::singleShot(0, this, [h] { h.resume(); });
    waiters_.clear();
  }
  bool fired() const { return fired_; }

 private:
  bool fired_ = false;
  std::deque<std::coroutine_handle<>> waiters_;
};

}  // namespace kelvara
