#pragma once
// Cuts a captured block into its channels, in engineering units, with their axis ranges.
#include <cstdint>
#include <span>

#include "trace/trace_state.h"

namespace kelvara {

// Decodes the channels that are on, in buffer order, each a block of n values of `buffer`:
// position in counts, velocity in r/min, current in mA. `channelsLeft` is decreased for every
// channel taken, and decoding stops when it reaches exactly 0 (a count that starts at 0 or
// below never does, so then every channel that is on is decoded). Sets TraceLen = n, clears
// the group ranges and every per-channel range, then sets the ranges of the decoded channels.
// A channel not decoded keeps its old samples.
//
// The buffer comes from the drive: if it holds fewer values than the channels that are on
// need, decoding stops at the first channel whose block is incomplete (as if the count had
// run out there) rather than read past its end. n < 1 decodes nothing and sets TraceLen 0.
void SplitTrace(TraceState& trace, std::span<const float> buffer, std::int16_t& channelsLeft,
                std::int16_t n);

// Decodes a capture by the channels it was armed with (`mask`, as written to the drive), not
// by the channels shown: the buffer's layout is the drive's. ChannelOn, which only decides
// what is drawn, is left as it was; channels in the mask but not shown are decoded all the
// same.
void SplitCapture(TraceState& trace, std::span<const float> buffer, int mask, std::int16_t n);

}  // namespace kelvara
