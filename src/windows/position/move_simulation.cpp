/*
 * Replays the drive's test move tick by tick to produce the reference and feedback curves, and
 * estimates the length of one move cycle. SimulateReference runs a ten-state profile: a still
 * start, then forward accelerate, cruise, decelerate and dwell, the same backwards, and a dwell,
 * after which it starts over. Every sample spans TraceTime ticks and records the position then.
 */
#include "windows/position/move_simulation.h"

#include <cmath>
#include <limits>

#include "link/frame.h"
#include "trace/axis_range.h"

namespace kelvara {

namespace {

float RoundedFloat(float value) {
  const auto r = RoundHalfEven(value);
  return r ? static_cast<float>(*r) : 0.0f;
}

std::int32_t SaturatedRound(double value) {
  // NaN gives the largest value, the same as a profile that cannot progress.
  if (std::isnan(value)) return std::numeric_limits<std::int32_t>::max();
  if (value >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
    return std::numeric_limits<std::int32_t>::max();
  }
  if (value <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
    return std::numeric_limits<std::int32_t>::min();
  }
  return *RoundHalfEven(value);
}

}  // namespace

void SimulateReference(TraceState& trace, const MoveGlobals& move, float n) {
  const int samples = n < 1 ? 0 : static_cast<int>(n);
  auto& pRef = trace.ChannelData[kPRef];
  auto& pBak = trace.ChannelData[kPBak];
  const auto& pErr = trace.ChannelData[kPErr];
  // Both channels are zeroed first, so samples the loop does not reach stay 0.
  pRef.assign(static_cast<std::size_t>(samples), 0.0f);
  pBak.assign(static_cast<std::size_t>(samples), 0.0f);

  const float d = RoundedFloat(move.MoveAccel);
  const float f = RoundedFloat(move.MoveSpeed);
  // Only the low eight bits of the high word take part, as in the drive's generator.
  const auto high = RoundHalfEven(move.MoveLenHigh).value_or(0);
  // The double modulo keeps a negative high word in 0..255: high -1 gives 255, so l = 255 x 65536
  // + low.
  const float l = static_cast<float>(static_cast<double>(((high % 256) + 256) % 256) * 65536.0 +
                                     RoundedFloat(move.MoveLenLow));
  const float dw = move.MoveDwell;
  // Acceleration turns into deceleration at half the length when top speed is not reached first.
  const float h = l / 2.0f;
  const int perSample = static_cast<int>(trace.TraceTime);
  const long long ticks = static_cast<long long>(samples) * (perSample < 1 ? 1 : perSample);

  float v = 0, s = 0, a = 0, b = 0, w = 0;
  int state = 0;
  int i = 0, k = 0;
  for (long long tick = 0; tick < ticks && i < samples; ++tick) {
    switch (state) {
      case 0:
        // The first six samples (i 0 to 5) hold still before the move starts.
        if (i <= 5) {
          v = 0;
        } else {
          v = d;
          a = f;
          state = 1;
        }
        break;
      case 1:
        if (h <= s) {
          v = v - d;
          state = 3;
        } else if (v >= a) {
          v = a;
          // b is the point from which the remaining distance equals the distance used to
          // accelerate, so cruising ends in time to stop at l.
          b = l - s;
          state = 2;
        } else {
          v = v + d;
        }
        break;
      case 2:
        if (s >= b) state = 3;
        break;
      case 3:
        if (s >= l || v < d) {
          v = 0;
          w = 1;
          state = 4;
        } else {
          v = v - d;
        }
        break;
      case 4:
        v = 0;
        w = w + 1;
        // The dwell counts ticks while w runs from 1 past MoveDwell.
        if (w > dw) state = 5;
        break;
      case 5:
        v = v - d;
        a = -f;
        state = 6;
        break;
      case 6:
        if (h >= s) {
          v = v + d;
          state = 8;
        } else if (v <= a) {
          v = a;
          b = l - s;
          state = 7;
        } else {
          v = v - d;
        }
        break;
      case 7:
        if (s <= b) state = 8;
        break;
      case 8:
        if (s <= 0 || v > -d) {
          v = 0;
          w = 1;
          state = 9;
        } else {
          v = v + d;
        }
        break;
      case 9:
        v = 0;
        w = w + 1;
        if (w > dw) {
          s = 0;
          state = 0;
        }
        break;
    }
    // The position advances by a hundredth of the speed each tick.
    s = s + v / 100.0f;
    if (++k >= perSample) {
      // A p_err channel shorter than the samples counts its missing samples as zero error; the
      // feedback is the reference minus the error.
      const float err = static_cast<std::size_t>(i) < pErr.size() ? pErr[static_cast<std::size_t>(i)] : 0.0f;
      pRef[static_cast<std::size_t>(i)] = s;
      pBak[static_cast<std::size_t>(i)] = s - err;
      ++i;
      k = 0;
    }
  }

  if (samples > 0) {
    CalcAxisRange(trace, pRef);
    // Slot 2 holds the reference's axis range and slot 1 the feedback's.
    trace.PosTop[2] = trace.AxisTop;
    trace.PosSpan[2] = trace.AxisSpan;
    CalcAxisRange(trace, pBak);
    trace.PosTop[1] = trace.AxisTop;
    trace.PosSpan[1] = trace.AxisSpan;
  }
}

std::int32_t EstimateMoveTime(const MoveGlobals& move) {
  const double a = static_cast<double>(move.MoveAccel) / 100.0;
  if (!(a > 0)) return std::numeric_limits<std::int32_t>::max();
  // t is the number of ticks needed to reach top speed; d = t x t x a is the distance spent
  // accelerating plus decelerating.
  const float t = static_cast<float>(static_cast<double>(move.MoveSpeed) / a);
  const double d = static_cast<double>(t) * static_cast<double>(t) * a;
  const double l = static_cast<double>(move.MoveLenHigh) * 65536.0 + static_cast<double>(move.MoveLenLow);
  double time;
  if (l > d) {
    time = (2.0 * (l - d) / static_cast<double>(move.MoveSpeed) + 4.0 * static_cast<double>(t) +
            static_cast<double>(move.MoveDwell)) /
           2.0;
  } else {
    // A move too short to reach top speed is a triangle: accel 100 (a 1), speed 1000, length 40000
    // and dwell 100 give s 200 and (800 + 100) / 2 = 450.
    const float s = static_cast<float>(std::sqrt(l / a));
    time = (4.0 * static_cast<double>(s) + static_cast<double>(move.MoveDwell)) / 2.0;
  }
  return SaturatedRound(time);
}

}  // namespace kelvara
