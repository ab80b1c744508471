#pragma once
#include <cstdint>
#include <optional>

#include <QCoro/QCoroTask>

#include "link/drive_link.h"
#include "link/exchange_policy.h"

class QObject;

namespace kelvara {

// One request made safe against a noisy line: the lease, then DriveLink::Exchange with
// `policy`. The link is held throughout, so no other sequence's request can come between the
// attempts. nullopt when all failed, or once `owner` (when given) is gone.
QCoro::Task<std::optional<ExchangeResult>> GuardedExchange(
    DriveLink& link, std::uint8_t code, float reg, float value,
    ExchangePolicy policy = ExchangePolicy::Guarded(), QObject* owner = nullptr);

// The same inside a sequence that already holds the link (`lease`), so that a run of
// requests (a whole parameter set) goes out with no other sequence's request between them.
QCoro::Task<std::optional<ExchangeResult>> GuardedExchangeHeld(DriveLink& link,
                                                               const LinkLease& lease,
                                                               std::uint8_t code, float reg,
                                                               float value,
                                                               ExchangePolicy policy = ExchangePolicy::Guarded(),
                                                               QObject* owner = nullptr);

}  // namespace kelvara
