#pragma once
// Where the link takes its time from: a monotonic nanosecond count, the wrapping millisecond
// count derived from it, and an awaitable sleep until a deadline.
#include <QtGlobal>

#include <QCoro/QCoroTask>

namespace kelvara {

inline constexpr qint64 kNsPerMs = 1000000;

class LinkClock {
 public:
  virtual ~LinkClock() = default;
  // Monotonic nanoseconds; 64 bits never wrap in a program's life.
  virtual qint64 NowNs() const = 0;
  // Suspends the caller until NowNs() >= deadlineNs while the event loop goes on. Never
  // resumes early; a deadline in the past resumes from the next event-loop pass.
  virtual QCoro::Task<> SleepUntilNs(qint64 deadlineNs) = 0;

  // Milliseconds, a 32-bit count that wraps around.
  quint32 Now() const { return static_cast<quint32>(NowNs() / kNsPerMs); }
  // Suspends the caller for at least `ms` milliseconds.
  QCoro::Task<> Sleep(int ms) {
    return SleepUntilNs(NowNs() + static_cast<qint64>(ms < 0 ? 0 : ms) * kNsPerMs);
  }
};

}  // namespace kelvara
