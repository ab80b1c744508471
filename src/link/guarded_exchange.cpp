#include "link/guarded_exchange.h"

namespace kelvara {

QCoro::Task<std::optional<ExchangeResult>> GuardedExchange(DriveLink& link, std::uint8_t code,
                                                           float reg, float value,
                                                           int attempts) {
  LinkLease lease = co_await link.Acquire();
  co_return co_await GuardedExchangeHeld(link, lease, code, reg, value, attempts);
}

QCoro::Task<std::optional<ExchangeResult>> GuardedExchangeHeld(DriveLink& link,
                                                               const LinkLease& lease,
                                                               std::uint8_t code, float reg,
                                                               float value, int attempts) {
  Q_ASSERT(lease.held());
  (void)lease;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    ExchangeResult r = co_await link.SingleExchange(code, reg, value);
    if (r.ok()) {
      co_await link.WaitMs(link.TurnaroundWait());
      co_return r;
    }
  }
  co_return std::nullopt;
}

}  // namespace kelvara
