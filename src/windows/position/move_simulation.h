#pragma once
// The PC's replay of the drive's test move: the drive captures only the following error, so
// the reference and the feedback are computed here from the profile that was sent.
#include <cstdint>

#include "common/move_globals.h"
#include "trace/trace_state.h"

namespace kelvara {

// Fills the p_ref and p_bak channels (n samples) and their axis ranges from the move profile,
// TraceTime and the p_err channel.
void SimulateReference(TraceState& trace, const MoveGlobals& move, float n);

// Estimated length of one move cycle in milliseconds (one forward move plus one dwell,
// halved). Saturates at the 32-bit range instead of overflowing; a profile that cannot
// progress (no acceleration) gives the largest value.
std::int32_t EstimateMoveTime(const MoveGlobals& move);

}  // namespace kelvara
