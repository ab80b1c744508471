#pragma once
// A clock that only moves when someone waits on it: each sleep advances the time to its
// deadline and resumes through a zero-time event, so the event loop still turns.
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <coroutine>
#include <utility>
#include <vector>

#include "link/link_clock.h"

namespace kelvara::test {

class ManualClock : public QObject, public LinkClock {
 public:
  // `start` in milliseconds, so that tests can place the wrapping count where they need it.
  explicit ManualClock(quint32 start = 1000) : ns_(static_cast<qint64>(start) * kNsPerMs) {}
  qint64 NowNs() const override { return ns_; }
  void WakeAt(qint64 deadlineNs, std::coroutine_handle<> waiter) override {
    if (deadlineNs > ns_) ns_ = deadlineNs;
    ++sleeps_;
    const quint64 id = ++lastId_;
    waiting_.emplace_back(id, waiter);
    QTimer::singleShot(0, this, [this, id] {
      const auto it = std::find_if(waiting_.begin(), waiting_.end(),
                                   [id](const auto& w) { return w.first == id; });
      if (it == waiting_.end()) return;  // forgotten
      const std::coroutine_handle<> waiter = it->second;
      waiting_.erase(it);
      waiter.resume();
    });
  }
  void Forget(std::coroutine_handle<> waiter) override {
    std::erase_if(waiting_, [waiter](const auto& w) { return w.second == waiter; });
  }
  void Advance(quint32 ms) { ns_ += static_cast<qint64>(ms) * kNsPerMs; }
  void AdvanceNs(qint64 ns) { ns_ += ns; }
  int sleeps() const { return sleeps_; }

 private:
  qint64 ns_;
  int sleeps_ = 0;
  // The waiters not resumed yet, each under the id its wake-up looks for (a forgotten
  // waiter's frame may be reused by a later one).
  std::vector<std::pair<quint64, std::coroutine_handle<>>> waiting_;
  quint64 lastId_ = 0;
};

}  // namespace kelvara::test
