#pragma once
#include <QElapsedTimer>
#include <QObject>

#include "link/link_clock.h"

namespace kelvara {

// The monotonic clock, with waits on precise single-shot timers (coarse timers fire up to
// 5 % early, which would shorten the link's waits).
class RealClock : public QObject, public LinkClock {
 public:
  RealClock();
  quint32 Now() const override;
  QCoro::Task<> Sleep(int ms) override;

 private:
  QElapsedTimer timer_;
};

}  // namespace kelvara
