#include "link/latency_learner.h"

#include <algorithm>

#include "link/link_clock.h"

namespace kelvara {

void LatencyLearner::ReplyLate(qint64 latenessNs) {
  // The reply came at most this much later than the poll that missed it, which already waited
  // the latency learned so far. An adapter's delay varies with where its timer stands, so the
  // wait becomes twice the lateness seen on top of it; early replies bring it down again.
  if (latenessNs <= 0) return;
  const int ms = static_cast<int>((latenessNs + kNsPerMs - 1) / kNsPerMs);
  latencyMs_ = std::clamp(2 * (latencyMs_ + ms), 0, kMaxLatencyMs);
  earlyReplies_ = 0;
}

bool LatencyLearner::ReplyByHalfway() {
  if (latencyMs_ <= 0 || ++earlyReplies_ < kDecayAfterEarlyReplies) return false;
  latencyMs_ /= 2;
  earlyReplies_ = 0;
  return true;
}

}  // namespace kelvara
