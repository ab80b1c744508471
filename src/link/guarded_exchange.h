#pragma once
#include <cstdint>
#include <optional>

#include <QCoro/QCoroTask>

#include "link/drive_link.h"

namespace kelvara {

// One request made safe against a noisy line: up to `attempts` attempts of SingleExchange,
// stopping at the first good one, then one more TurnaroundWait. The link is held throughout,
// so no other sequence's request can come between the attempts. nullopt when all failed.
QCoro::Task<std::optional<ExchangeResult>> GuardedExchange(DriveLink& link, std::uint8_t code,
                                                           float reg, float value,
                                                           int attempts = 12);

// The same inside a sequence that already holds the link (`lease`), so that a run of
// requests (a whole parameter set) goes out with no other sequence's request between them.
QCoro::Task<std::optional<ExchangeResult>> GuardedExchangeHeld(DriveLink& link,
                                                               const LinkLease& lease,
                                                               std::uint8_t code, float reg,
                                                               float value, int attempts = 12);

}  // namespace kelvara
