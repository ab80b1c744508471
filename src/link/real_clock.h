#pragma once
#include <QObject>

#include <coroutine>
#include <map>

#include "link/link_clock.h"

class QSocketNotifier;

namespace kelvara {

// The monotonic clock, with waits on one kernel timer (timerfd) armed for the earliest
// deadline. It has nanosecond resolution and never fires early, so a wait ends within the
// wake-up latency of its deadline; Qt's timers count whole milliseconds and would round
// every wait up by most of a millisecond. A wait costs one wake-up and no objects.
class RealClock : public QObject, public LinkClock {
 public:
  RealClock();
  ~RealClock() override;
  qint64 NowNs() const override;
  QCoro::Task<> SleepUntilNs(qint64 deadlineNs) override;

 private:
  struct SleepAwaiter {
    RealClock* clock;
    qint64 deadlineNs;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) { clock->Enqueue(deadlineNs, h); }
    void await_resume() const noexcept {}
  };
  void Enqueue(qint64 deadlineNs, std::coroutine_handle<> h);
  void Arm();
  void Fire();

  int timerFd_ = -1;
  QSocketNotifier* notifier_ = nullptr;
  std::multimap<qint64, std::coroutine_handle<>> sleepers_;
};

}  // namespace kelvara
