#pragma once
// Where the link takes its time from: a wrapping millisecond count and an awaitable sleep.
#include <QtGlobal>

#include <QCoro/QCoroTask>

namespace kelvara {

class LinkClock {
 public:
  virtual ~LinkClock() = default;
  // Milliseconds, a 32-bit count that wraps around.
  virtual quint32 Now() const = 0;
  // Suspends the caller for about `ms` milliseconds while the event loop goes on.
  virtual QCoro::Task<> Sleep(int ms) = 0;
};

}  // namespace kelvara
