/*
 * Builds the test move's reference tick by tick as the drive makes it, reads a p_err capture back
 * into the figures a move is judged by, and scores a predicted p_err trace against a measured one.
 * GenerateReference steps a single-precision state machine through one forward-and-back cycle.
 * MeasureMove uses Moving to find the first move where the reference changes, then judges the rest
 * that follows it.
 */
#include "tuning/move_response.h"

#include <algorithm>
#include <cmath>

namespace kelvara::tuning {

TickReference GenerateReference(const MoveProfile& p, int ticksPerSample, std::size_t ticks) {
  // The drive's generator in single precision, so that the counts come out as it makes them.
  const float d = static_cast<float>(std::round(p.accel));
  const float f = static_cast<float>(std::round(p.speed));
  const float l = static_cast<float>(p.length);
  const float h = l / 2.0f;
  const float dw = static_cast<float>(p.dwellTicks);
  // Six samples of standstill: at 5 ticks per sample the move starts at tick 30, so its first
  // change shows in sample 6, the seventh.
  const std::size_t start = static_cast<std::size_t>(kPreTriggerSamples) * static_cast<std::size_t>(std::max(1, ticksPerSample));
  TickReference r;
  r.position.resize(ticks);
  r.accel.resize(ticks);
  r.counts.resize(ticks);
  float v = 0, s = 0, a = 0, b = 0, w = 0;
  int state = 0;
  for (std::size_t t = 0; t < ticks; ++t) {
    const float before = v;
    // State 0 waits; 1 to 3 accelerate, cruise and brake forward; 4 dwells; 5 to 8 do the same
    // backward; any later state holds still.
    switch (state) {
      case 0:
        if (t >= start && d > 0 && f > 0 && l > 0) {
          v = d, a = f, state = 1;
        }
        break;
      case 1:
        if (h <= s) {
          v -= d, state = 3;
        } else if (v >= a) {
          // b mirrors the distance spent accelerating, so braking begins that far before the end.
          v = a, b = l - s, state = 2;
        } else {
          v += d;
        }
        break;
      case 2:
        if (s >= b) state = 3;
        break;
      case 3:
        if (s >= l || v < d) {
          v = 0, w = 1, state = 4;
        } else {
          v -= d;
        }
        break;
      case 4:
        v = 0, w += 1;
        if (w > dw) state = 5;
        break;
      case 5:
        v -= d, a = -f, state = 6;
        break;
      case 6:
        if (h >= s) {
          v += d, state = 8;
        } else if (v <= a) {
          v = a, b = l - s, state = 7;
        } else {
          v -= d;
        }
        break;
      case 7:
        if (s <= b) state = 8;
        break;
      case 8:
        if (s <= 0 || v > -d) {
          v = 0, w = 1, state = 9;
        } else {
          v += d;
        }
        break;
      default:
        v = 0;  // one cycle is all a capture shows
        break;
    }
    // v is in 1/100 count per tick: v = 250 moves the position 2.5 counts in the tick.
    s += v / 100.0f;
    r.position[t] = s;
    r.counts[t] = std::round(static_cast<double>(s));
    r.accel[t] = static_cast<double>(v) - before;
  }
  return r;
}

namespace {

// Sample 0 is compared with sample 1, and a reference shorter than two samples never moves.
bool Moving(std::span<const double> ref, std::size_t k) {
  if (ref.size() < 2) return false;
  if (k == 0) return ref[1] != ref[0];
  return ref[k] != ref[k - 1];
}

}  // namespace

MoveFigures MeasureMove(std::span<const double> e, std::span<const double> ref, std::span<const double> i,
                        double periodMs, double band) {
  MoveFigures f;
  f.band = band;
  const std::size_t n = std::min(e.size(), ref.size());
  for (double x : i) f.peakCurrent = std::max(f.peakCurrent.value_or(0), std::abs(x));
  std::size_t first = n, end = 0;
  for (std::size_t k = 0; k < n; ++k) {
    if (Moving(ref, k)) {
      if (first == n) first = k;
      f.peakErrorMoving = std::max(f.peakErrorMoving.value_or(0), std::abs(e[k]));
    } else if (first != n && end == 0) {
      end = k;
    }
  }
  if (first == n || end == 0) return f;
  const std::size_t from = end - 1;  // the reference arrived here
  std::size_t until = end;
  while (until < n && !Moving(ref, until)) ++until;
  // e is reference minus position, so running past the end of a forward move makes e negative; dir
  // turns that into a positive overshoot in either direction.
  const double dir = ref[from] >= (first > 0 ? ref[first - 1] : 0) ? 1.0 : -1.0;
  double over = 0;
  std::optional<std::size_t> lastOutside;
  for (std::size_t k = from; k < until; ++k) {
    over = std::max(over, -e[k] * dir);
    if (std::abs(e[k]) > band) lastOutside = k;
  }
  f.endOvershoot = over;
  const std::size_t quarter = std::max<std::size_t>(1, (until - from) / 4);
  double resting = 0;
  // With from 10 and until 30, quarter is 5 and this averages |e| over samples 25 to 29.
  for (std::size_t k = until - quarter; k < until; ++k) resting += std::abs(e[k]);
  f.restingError = resting / static_cast<double>(quarter);
  if (!lastOutside) {
    f.settlingMs = 0;
  } else if (*lastOutside + 1 < until) {
    f.settlingMs = static_cast<double>(*lastOutside + 1 - from) * periodMs;
  }
  return f;
}

double MovePredictionErrorPct(std::span<const double> predicted, std::span<const double> measured) {
  const std::size_t n = std::min(predicted.size(), measured.size());
  double peak = 0, sum = 0;
  for (std::size_t k = 0; k < n; ++k) {
    peak = std::max(peak, std::abs(measured[k]));
    sum += (predicted[k] - measured[k]) * (predicted[k] - measured[k]);
  }
  if (n == 0) return 0;
  // With an RMS of 2 counts and a peak of 10, the floor of 20 gives 10 %.
  return std::sqrt(sum / static_cast<double>(n)) / std::max(peak, kPredictionFloorCounts) * 100.0;
}

}  // namespace kelvara::tuning
