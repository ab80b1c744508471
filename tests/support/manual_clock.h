#pragma once
// A clock that only moves when someone waits on it: each Sleep advances the time by exactly
// its length and resumes through a zero-time event, so the event loop still turns.
#include <QObject>

#include "link/link_clock.h"
#include "link/resume_point.h"

namespace kelvara::test {

class ManualClock : public QObject, public LinkClock {
 public:
  explicit ManualClock(quint32 start = 1000) : now_(start) {}
  quint32 Now() const override { return now_; }
  QCoro::Task<> Sleep(int ms) override {
    now_ += static_cast<quint32>(ms < 0 ? 0 : ms);
    ++sleeps_;
    co_await TimerResume(this, 0);
  }
  void Advance(quint32 ms) { now_ += ms; }
  int sleeps() const { return sleeps_; }

 private:
  quint32 now_;
  int sleeps_ = 0;
};

}  // namespace kelvara::test
