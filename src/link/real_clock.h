#pragma once
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <coroutine>
#include <map>

#include "link/link_clock.h"

namespace kelvara {

// The monotonic clock, with waits on one precise timer (coarse timers fire up to 5 % early,
// which would shorten the link's waits). Sleepers are kept by deadline and the timer is set
// for the earliest, so a wait costs one timer wake-up and no objects.
class RealClock : public QObject, public LinkClock {
 public:
  RealClock();
  quint32 Now() const override;
  QCoro::Task<> Sleep(int ms) override;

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

  QElapsedTimer elapsed_;
  QTimer timer_;
  std::multimap<qint64, std::coroutine_handle<>> sleepers_;
};

}  // namespace kelvara
