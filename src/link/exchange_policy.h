#pragma once
// How one request is made safe against a noisy line. Every bounded retry loop of the tool is
// one of these values; DriveLink::Exchange is the one place that applies them.

namespace kelvara {

struct ExchangePolicy {
  // What the link waits between sending the request and looking for its reply.
  enum class Wait { Turnaround, Poll };

  int attempts = 12;            // stops at the first good attempt
  Wait wait = Wait::Turnaround;
  int extraWaitMs = 0;          // on top of that wait: a drive that works before it answers
  bool settle = true;           // one more TurnaroundWait after the good attempt

  // The tool windows' guarded exchange: 12 attempts, then the settling wait.
  static constexpr ExchangePolicy Guarded() { return {}; }
  // A single attempt, settled when good: one capture-status poll.
  static constexpr ExchangePolicy SinglePoll() { return {1, Wait::Turnaround, 0, true}; }
};

}  // namespace kelvara
