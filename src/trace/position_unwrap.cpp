/*
 * Undoes counter wraps in a position trace. A jump between neighbouring samples at or beyond the
 * threshold moves a running offset by one PosWrap. Every output sample is taken relative to the
 * first raw sample.
 */
#include "trace/position_unwrap.h"

namespace kelvara {

void UnwrapPosition(const TraceState& trace, std::span<const float> raw, std::span<float> out) {
  if (raw.empty() || out.size() < raw.size()) return;
  const float threshold = static_cast<float>(static_cast<double>(trace.TraceTime) * 0.5 *
                                             trace.PosWrapSpeed * trace.PosWrap / 60.0);
  const float first = raw[0];
  float offset = 0;
  out[0] = 0;
  for (std::size_t f = 1; f < raw.size(); ++f) {
    const float rise = static_cast<float>(static_cast<double>(raw[f]) - raw[f - 1]);
    const float fall = static_cast<float>(static_cast<double>(raw[f - 1]) - raw[f]);
    // A sudden rise means the counter wrapped while moving down, so one PosWrap is taken off.
    if (rise >= threshold) {
      offset -= trace.PosWrap;
    } else if (fall >= threshold) {
      offset += trace.PosWrap;
    }
    const float unwrapped = raw[f] + offset;
    out[f] = unwrapped - first;
  }
}

}  // namespace kelvara
