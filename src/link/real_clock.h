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
  void WakeAt(qint64 deadlineNs, std::coroutine_handle<> waiter) override;
  void Forget(std::coroutine_handle<> waiter) override;

 private:
  void Arm();
  void Fire();

  int timerFd_ = -1;
  QSocketNotifier* notifier_ = nullptr;
  std::multimap<qint64, std::coroutine_handle<>> sleepers_;
};

}  // namespace kelvara
