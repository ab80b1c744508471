#include "link/capture_poll.h"

#include <algorithm>
#include <optional>

#include "drive/registers.h"
#include "link/drive_link.h"
#include "link/exchange_policy.h"
#include "link/frame.h"

namespace kelvara {

QCoro::Task<CapturePollEnd> PollCaptureStatus(DriveLink& link, CapturePollLimits limits,
                                              const float& traceTime, CapturePollHooks hooks) {
  const bool watched = !hooks.owner.isNull();
  // The owner is checked first: `dead` may belong to it.
  const auto over = [&] { return (watched && hooks.owner.isNull()) || (hooks.dead && hooks.dead()); };
  int failures = 0;  // not reset by good polls: the limit counts every failed poll of the wait
  int notComplete = 0;
  for (;;) {
    std::optional<ExchangeResult> r;
    {
      LinkLease lease = co_await link.Acquire();
      if (over()) co_return CapturePollEnd::Gone;
      r = co_await link.Exchange(ExchangePolicy::SinglePoll(), kFnRead, reg::kTraceStatus, 1,
                                 hooks.owner.data());
      if (over()) co_return CapturePollEnd::Gone;
    }
    if (!r) {
      if (failures > limits.failedPolls) co_return CapturePollEnd::LinkLost;
      ++failures;
      continue;
    }
    if (hooks.interrupted && co_await hooks.interrupted()) co_return CapturePollEnd::Interrupted;
    if (over()) co_return CapturePollEnd::Gone;
    if (!r->values.empty() && r->values[0] == 1.0f) co_return CapturePollEnd::Complete;
    // Not complete yet: wait the length of one whole capture, with the link free meanwhile.
    const int captureMs = RoundHalfEven(static_cast<double>(traceTime) * 100.0).value_or(0);
    co_await link.WaitMs(limits.clampWait ? std::clamp(captureMs, 0, 32767) : captureMs);
    if (over()) co_return CapturePollEnd::Gone;
    if (notComplete > limits.notComplete) co_return CapturePollEnd::NeverCompleted;
    ++notComplete;
  }
}

}  // namespace kelvara
