#pragma once
// Serving events until a condition holds, without the 10 ms pauses of QTest::qWaitFor: those
// hold up every wait of the link, so that an exchange would take several times its real
// length.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>

namespace kelvara::test {

// For the manual clock, whose waits are zero-time events: turns the event loop without
// pausing, so a sequence runs at full speed.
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

// For the real clock: runs the event loop, looking at the condition every millisecond, so
// that the link's waits end on time.
template <typename Condition>
bool WaitUntil(Condition condition, int timeoutMs = 10000) {
  if (condition()) return true;
  QEventLoop loop;
  QTimer check;
  check.setTimerType(Qt::PreciseTimer);
  check.setInterval(1);
  QObject::connect(&check, &QTimer::timeout, &loop, [&] {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (condition()) loop.quit();
  });
  QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
  check.start();
  loop.exec();
  return condition();
}

}  // namespace kelvara::test
