#pragma once
// Waiting in tests by serving events. QTest::qWaitFor and QTest::qWait sleep 10 ms between
// passes of the event loop, which stretches every link wait of the real clock to about 10 ms
// and slows the manual clock's zero-time waits to 10 ms each; these wake for each event
// instead, so the link keeps its timing and a manual-clock sequence runs at full speed.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>

namespace kelvara::test {

// Serves events until `done` holds or `timeoutMs` has passed; true when it holds.
template <typename Predicate>
bool WaitFor(Predicate done, int timeoutMs = 10000) {
  QDeadlineTimer deadline(timeoutMs);
  // Ends the last wait for events at the deadline. Precise and repeating: a coarse timer may
  // fire a little before the deadline, and with nothing else to come the loop would then
  // wait for good.
  QTimer wake;
  wake.setTimerType(Qt::PreciseTimer);
  wake.start(timeoutMs);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    // Objects deleted later (closed windows) go now, not when the outermost loop turns.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  return true;
}

// Serves events for `ms` milliseconds.
inline void Serve(int ms) {
  WaitFor([] { return false; }, ms);
}

}  // namespace kelvara::test
