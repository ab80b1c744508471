#pragma once
// A clock that only moves when someone waits on it: each sleep advances the time to its
// deadline and resumes through a zero-time event, so the event loop still turns.
#include <QObject>

#include "link/link_clock.h"
#include "link/resume_point.h"

namespace kelvara::test {

class ManualClock : public QObject, public LinkClock {
 public:
  // `start` in milliseconds, so that tests can place the wrapping count where they need it.
  explicit ManualClock(quint32 start = 1000) : ns_(static_cast<qint64>(start) * kNsPerMs) {}
  qint64 NowNs() const override { return ns_; }
  QCoro::Task<> SleepUntilNs(qint64 deadlineNs) override {
    if (deadlineNs > ns_) ns_ = deadlineNs;
    ++sleeps_;
    co_await TimerResume(this, 0);
  }
  void Advance(quint32 ms) { ns_ += static_cast<qint64>(ms) * kNsPerMs; }
  void AdvanceNs(qint64 ns) { ns_ += ns; }
  int sleeps() const { return sleeps_; }

 private:
  qint64 ns_;
  int sleeps_ = 0;
};

}  // namespace kelvara::test
