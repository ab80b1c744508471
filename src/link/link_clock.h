#pragma once
// Where the link takes its time from: a monotonic nanosecond count, the wrapping millisecond
// count derived from it, and wake-ups at a deadline for the coroutines that wait on it.
#include <QtGlobal>

#include <coroutine>

namespace kelvara {

inline constexpr qint64 kNsPerMs = 1000000;

class LinkClock {
 public:
  virtual ~LinkClock() = default;
  // Monotonic nanoseconds; 64 bits never wrap in a program's life.
  virtual qint64 NowNs() const = 0;
  // Resumes `waiter` (suspended by the caller) from the event loop once NowNs() >=
  // deadlineNs. Never early; a deadline in the past resumes it from the next pass.
  virtual void WakeAt(qint64 deadlineNs, std::coroutine_handle<> waiter) = 0;
  // Drops a waiter not resumed yet; whoever suspended it resumes it itself (a link that goes
  // ends its waits so).
  virtual void Forget(std::coroutine_handle<> waiter) = 0;

  // Milliseconds, a 32-bit count that wraps around.
  quint32 Now() const { return static_cast<quint32>(NowNs() / kNsPerMs); }
};

}  // namespace kelvara
