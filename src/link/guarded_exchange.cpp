/*
 * Two entry points onto DriveLink::Exchange. The first takes the link's lease itself and keeps it
 * until its coroutine ends; the second relies on a lease the caller already holds across several
 * requests.
 */
#include "link/guarded_exchange.h"

#include <QPointer>

namespace kelvara {

QCoro::Task<std::optional<ExchangeResult>> GuardedExchange(DriveLink& link, std::uint8_t code,
                                                           float reg, float value,
                                                           ExchangePolicy policy, QObject* owner) {
  // Tracks `owner` across the wait for the lease, which can be long while another sequence holds
  // the link.
  const QPointer<QObject> watched(owner);
  // Held until this coroutine returns, so it covers every attempt of the exchange.
  LinkLease lease = co_await link.Acquire();
  if (owner && !watched) co_return std::nullopt;
  co_return co_await link.Exchange(policy, code, reg, value, owner);
}

QCoro::Task<std::optional<ExchangeResult>> GuardedExchangeHeld(DriveLink& link,
                                                               const LinkLease& lease,
                                                               std::uint8_t code, float reg,
                                                               float value, ExchangePolicy policy,
                                                               QObject* owner) {
  // Checked only in debug builds; otherwise the lease serves only as proof in the signature.
  Q_ASSERT(lease.held());
  (void)lease;
  co_return co_await link.Exchange(policy, code, reg, value, owner);
}

}  // namespace kelvara
