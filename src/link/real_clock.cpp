#include "link/real_clock.h"

#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <ctime>

namespace kelvara {

namespace {
qint64 MonotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<qint64>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}
}  // namespace

RealClock::RealClock() {
  timerFd_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  if (timerFd_ >= 0) {
    notifier_ = new QSocketNotifier(timerFd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
      std::uint64_t expirations = 0;
      while (read(timerFd_, &expirations, sizeof expirations) < 0 && errno == EINTR) {
      }
      Fire();
    });
  }
}

RealClock::~RealClock() {
  delete notifier_;
  if (timerFd_ >= 0) close(timerFd_);
}

qint64 RealClock::NowNs() const { return MonotonicNs(); }

void RealClock::WakeAt(qint64 deadlineNs, std::coroutine_handle<> waiter) {
  const bool earliest = sleepers_.empty() || deadlineNs < sleepers_.begin()->first;
  sleepers_.emplace(deadlineNs, waiter);
  if (earliest) Arm();
}

void RealClock::Forget(std::coroutine_handle<> waiter) {
  // The timer stays armed: a stray wake-up is harmless.
  std::erase_if(sleepers_, [waiter](const auto& sleeper) { return sleeper.second == waiter; });
}

void RealClock::Arm() {
  if (sleepers_.empty()) return;  // a disarmed timer costs nothing; a stray wake-up is harmless
  const qint64 deadline = sleepers_.begin()->first;
  if (timerFd_ < 0) {
    // No kernel timer: fall back to a precise Qt timer, rounded up so it never fires early.
    const qint64 remainingNs = deadline - NowNs();
    const int ms = remainingNs <= 0 ? 0 : static_cast<int>((remainingNs + 999999) / 1000000);
    QTimer::singleShot(ms, Qt::PreciseTimer, this, [this] { Fire(); });
    return;
  }
  itimerspec spec{};
  // An absolute deadline of 0 would disarm the timer; anything in the past fires at once.
  const qint64 at = deadline > 0 ? deadline : 1;
  spec.it_value.tv_sec = static_cast<time_t>(at / 1000000000);
  spec.it_value.tv_nsec = static_cast<long>(at % 1000000000);
  timerfd_settime(timerFd_, TFD_TIMER_ABSTIME, &spec, nullptr);
}

void RealClock::Fire() {
  const qint64 now = NowNs();
  // One at a time, straight from the list: a waiter resumed here may have another one
  // forgotten (a link that goes ends its waits itself). The timer is armed for the rest
  // before each, as a waiter may run a nested event loop. A waiter may also end what owns the
  // clock (a command's last wait, after which its link and clock go): then nothing more here.
  const QPointer<RealClock> self(this);
  bool resumed = false;
  while (!sleepers_.empty() && sleepers_.begin()->first <= now) {
    const std::coroutine_handle<> waiter = sleepers_.begin()->second;
    sleepers_.erase(sleepers_.begin());
    Arm();
    waiter.resume();
    if (!self) return;
    resumed = true;
  }
  if (!resumed) Arm();  // a stray wake-up: armed for the earliest again
}

}  // namespace kelvara
