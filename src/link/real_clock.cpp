#include "link/real_clock.h"

#include "link/resume_point.h"

namespace kelvara {

RealClock::RealClock() { timer_.start(); }

quint32 RealClock::Now() const { return static_cast<quint32>(timer_.elapsed()); }

QCoro::Task<> RealClock::Sleep(int ms) { co_await TimerResume(this, ms); }

}  // namespace kelvara
