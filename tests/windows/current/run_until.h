#pragma once
// Serves events until a condition holds. With the manual clock every wait of the link is a
// zero-time event, so turning the event loop without pausing runs a sequence at full speed
// (QTest::qWaitFor sleeps 10 ms between its passes).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>

namespace kelvara::test {

template <typename Condition>
bool RunUntil(Condition condition, int timeoutMs = 5000) {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    if (timer.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // closed windows go
  }
  return true;
}

}  // namespace kelvara::test
