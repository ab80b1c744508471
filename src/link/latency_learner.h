#pragma once
// How much later than the protocol's formula a line delivers replies: a USB adapter holds
// bytes until its latency timer expires. Learned from how late replies came and unlearned
// when they keep coming early. A value: no clock, no port; the link feeds it what it saw.
#include <QtGlobal>

namespace kelvara {

class LatencyLearner {
 public:
  // The most it learns: twice the 16 ms latency timer that the commonest USB adapters use by
  // default. Anything slower is not an adapter's buffering but a drive that answers late,
  // which the retry rules treat as a failure; it must not stretch every wait.
  static constexpr int kMaxLatencyMs = 32;
  // Replies complete within half the learned latency this many times in a row halve it: it
  // came from a one-off delay, or the line has become faster.
  static constexpr int kDecayAfterEarlyReplies = 8;

  // What the first poll waits beyond the formula's turnaround.
  int latencyMs() const { return latencyMs_; }
  // Where a reply is looked for early: one complete by then needs at most half the latency.
  int halfwayMs() const { return latencyMs_ / 2; }

  // A reply complete `latenessNs` after a poll that found it incomplete. Nothing for a
  // lateness of zero or less: a reply complete before its first poll was not late.
  void ReplyLate(qint64 latenessNs);
  // A reply complete by the halfway look. True when this halved the latency.
  bool ReplyByHalfway();
  // A reply not complete by the halfway look: the run of early replies is broken.
  void ReplyAfterHalfway() { earlyReplies_ = 0; }

 private:
  int latencyMs_ = 0;
  int earlyReplies_ = 0;  // replies in a row complete by the halfway look
};

}  // namespace kelvara
