#include "link/real_clock.h"

#include <vector>

namespace kelvara {

RealClock::RealClock() {
  elapsed_.start();
  timer_.setSingleShot(true);
  timer_.setTimerType(Qt::PreciseTimer);
  connect(&timer_, &QTimer::timeout, this, [this] { Fire(); });
}

quint32 RealClock::Now() const { return static_cast<quint32>(elapsed_.elapsed()); }

QCoro::Task<> RealClock::Sleep(int ms) {
  co_await SleepAwaiter{this, elapsed_.nsecsElapsed() + static_cast<qint64>(ms < 0 ? 0 : ms) * 1000000};
}

void RealClock::Enqueue(qint64 deadlineNs, std::coroutine_handle<> h) {
  sleepers_.emplace(deadlineNs, h);
  Arm();
}

void RealClock::Arm() {
  if (sleepers_.empty()) {
    timer_.stop();
    return;
  }
  const qint64 remainingNs = sleepers_.begin()->first - elapsed_.nsecsElapsed();
  // Whole milliseconds, rounded up: a precise timer never fires before its interval.
  const int ms = remainingNs <= 0 ? 0 : static_cast<int>((remainingNs + 999999) / 1000000);
  timer_.start(ms);
}

void RealClock::Fire() {
  const qint64 now = elapsed_.nsecsElapsed();
  std::vector<std::coroutine_handle<>> due;
  while (!sleepers_.empty() && sleepers_.begin()->first <= now) {
    due.push_back(sleepers_.begin()->second);
    sleepers_.erase(sleepers_.begin());
  }
  Arm();
  for (auto h : due) h.resume();
}

}  // namespace kelvara
