#include "emulator/error_history.h"

namespace kelvara::emulator {

ErrorHistory::ErrorHistory()
    : records_{0,
               0,
               error_bit::kFollowing,
               0,
               error_bit::kOverCurrent,
               0,
               error_bit::kLowVoltage,
               0,
               error_bit::kOverCurrent | error_bit::kFollowing,
               0} {}

}  // namespace kelvara::emulator
