#include "trace/step_figures.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "common/round_half_even.h"
#include "trace/current_units.h"

namespace kelvara {

namespace {

constexpr float kRawMax = 32767.0f;
constexpr float kRawMin = -32768.0f;

// A recording shorter than this says nothing about a step.
constexpr std::size_t kMinStepSamples = 10;
// Samples that must lie inside the band at the end of a recording before it counts as
// settled: one inside sample could be noise passing through.
constexpr std::size_t kMinSettledRun = 3;
// The reference reaches its top speed when its slope comes within this fraction of it (the
// simulated reference accumulates in single precision).
constexpr double kTopSpeedTolerance = 1e-3;

bool Finite(double v) { return std::isfinite(v); }

// Peak |x| over the samples selected by `take`; nullopt when none is selected, or one of them
// is clipped or not a number.
template <typename Take>
std::optional<double> PeakAbs(std::span<const float> x, const ClipLimits& limits, Take take) {
  std::optional<double> peak;
  for (std::size_t k = 0; k < x.size(); ++k) {
    if (!take(k)) continue;
    if (limits.Clipped(x[k]) || !Finite(x[k])) return std::nullopt;
    const double a = std::abs(static_cast<double>(x[k]));
    if (!peak || a > *peak) peak = a;
  }
  return peak;
}

// Time from sample `from` (outside the band) to where the line to sample `from + 1` (inside)
// meets the band edge on `from`'s side, in samples.
double BandCrossing(double outside, double inside, double centre, double band) {
  const double level = outside > centre ? centre + band : centre - band;
  const double span = outside - inside;
  if (span == 0) return 1;
  return std::clamp((outside - level) / span, 0.0, 1.0);
}

// The position moving mask: sample k moves when the reference changed since sample k - 1.
// Sample 0 has no predecessor and takes the state of the interval after it.
bool Moving(std::span<const float> ref, std::size_t k) {
  if (ref.size() < 2) return false;
  if (k == 0) return ref[1] != ref[0];
  return ref[k] != ref[k - 1];
}

void Settling(const PositionCapture& c, PositionFigures& f) {
  const auto ref = c.reference;
  const auto err = c.error;
  const std::size_t n = err.size();
  const double band = c.settleBandCounts;
  if (!(band > 0) || !(c.samplePeriodMs > 0)) return;
  // The first move end: the first sample at rest after a moving one. The reference arrived
  // at its end at the sample before that (the last one that moved), so the clock starts there.
  std::size_t end = 0;
  bool wasMoving = false;
  for (std::size_t k = 0; k < n; ++k) {
    const bool moving = Moving(ref, k);
    if (wasMoving && !moving) {
      end = k;
      break;
    }
    wasMoving = moving;
  }
  if (end == 0) return;  // no move ends inside the capture
  const std::size_t from = end - 1;
  std::size_t until = end;  // one past the last sample at rest
  while (until < n && !Moving(ref, until)) ++until;
  const bool nextMove = until < n;

  std::optional<std::size_t> lastOutside;
  for (std::size_t k = from; k < until; ++k) {
    if (!Finite(err[k])) return;
    if (std::abs(static_cast<double>(err[k])) > band) lastOutside = k;
  }
  if (!lastOutside) {
    f.settlingMs = 0;
    return;
  }
  if (*lastOutside == until - 1) {
    // Still outside at the last sample at rest: when the next move began, the drive had not
    // settled; when the recording ended, nobody knows.
    if (nextMove) f.notSettledWithinMs = static_cast<double>(until - 1 - from) * c.samplePeriodMs;
    return;
  }
  if (!nextMove && until - 1 - *lastOutside < kMinSettledRun) return;
  const std::size_t j = *lastOutside;
  const double t = static_cast<double>(j - from) + BandCrossing(err[j], err[j + 1], 0, band);
  f.settlingMs = t * c.samplePeriodMs;
}

void VelocityOvershoot(const PositionCapture& c, PositionFigures& f) {
  const auto ref = c.reference;
  const auto v = c.velocity;
  const std::size_t n = ref.size();
  if (v.size() != n || n < 2) return;
  if (!(c.topSpeedRpm > 0) || !(c.countsPerRev > 0) || !(c.samplePeriodMs > 0)) return;
  // The reference's top slope in r/min: counts per sample to revolutions per minute.
  const double toRpm = 60000.0 / (c.samplePeriodMs * c.countsPerRev);
  double refTop = 0;
  std::optional<double> peak;
  for (std::size_t k = 1; k < n; ++k) {
    const double step = static_cast<double>(ref[k]) - ref[k - 1];
    if (step == 0) continue;
    refTop = std::max(refTop, std::abs(step) * toRpm);
    if (c.velocityLimits.Clipped(v[k]) || !Finite(v[k])) return;
    const double along = step > 0 ? v[k] : -static_cast<double>(v[k]);
    if (!peak || along > *peak) peak = along;
  }
  if (!peak || refTop < c.topSpeedRpm * (1 - kTopSpeedTolerance)) return;
  f.velocityOvershootPct = (*peak - c.topSpeedRpm) / c.topSpeedRpm * 100.0;
}

void Current(const PositionCapture& c, PositionFigures& f) {
  const auto i = c.current;
  if (i.empty()) return;
  double sum = 0;
  double peak = 0;
  for (float x : i) {
    if (c.currentLimits.Clipped(x) || !Finite(x)) return;
    sum += static_cast<double>(x) * x;
    peak = std::max(peak, std::abs(static_cast<double>(x)));
  }
  f.peakCurrentMilliamps = peak;
  f.rmsCurrentMilliamps = std::sqrt(sum / static_cast<double>(i.size()));
}

}  // namespace

PositionFigures ComputePositionFigures(const PositionCapture& c) {
  PositionFigures f;
  f.settleBandCounts = c.settleBandCounts;
  const std::size_t n = c.error.size();
  f.peakErrorCounts = PeakAbs(c.error, c.errorLimits, [](std::size_t) { return true; });
  // The split by motion needs a reference sample for every error sample.
  if (n >= 2 && c.reference.size() == n) {
    bool any = false;
    for (std::size_t k = 0; k < n && !any; ++k) any = Moving(c.reference, k);
    if (any) {
      f.peakErrorMovingCounts =
          PeakAbs(c.error, c.errorLimits, [&](std::size_t k) { return Moving(c.reference, k); });
      f.peakErrorStandstillCounts =
          PeakAbs(c.error, c.errorLimits, [&](std::size_t k) { return !Moving(c.reference, k); });
      VelocityOvershoot(c, f);
      Settling(c, f);
    }
  }
  Current(c, f);
  return f;
}

double DefaultSettleBandCounts(double encoderLines) {
  return std::max(2.0, std::round(encoderLines / 1000.0));
}

namespace {

std::span<const float> Samples(const TraceState& trace, Channel channel) {
  const auto& data = trace.ChannelData[channel];
  const auto len = static_cast<std::size_t>(std::max<int>(trace.TraceLen, 0));
  if (data.size() < len || len == 0) return {};
  return std::span<const float>(data.data(), len);
}

ClipLimits VelocityLimits(const TraceState& trace) {
  // The same arithmetic as the decoding, so a saturated sample compares equal.
  const double divisor = static_cast<double>(trace.EncoderLines) * trace.TraceTime * 0.5;
  if (!(divisor > 0)) return {};
  return {static_cast<float>(static_cast<double>(kRawMin) * 60000.0 / divisor),
          static_cast<float>(static_cast<double>(kRawMax) * 60000.0 / divisor)};
}

}  // namespace

PositionCapture MonitorCaptureOf(const TraceState& trace) {
  PositionCapture c;
  c.error = Samples(trace, kPErr);
  c.velocity = Samples(trace, kVBak);
  c.current = Samples(trace, kIBak);
  c.samplePeriodMs = static_cast<double>(trace.TraceTime) * 0.5;
  c.countsPerRev = trace.EncoderLines;
  c.settleBandCounts = DefaultSettleBandCounts(trace.EncoderLines);
  c.errorLimits = {kRawMin, kRawMax};
  c.velocityLimits = VelocityLimits(trace);
  c.currentLimits = {RawToMilliamps(kRawMin), RawToMilliamps(kRawMax)};
  return c;
}

PositionCapture PositionCaptureOf(const TraceState& trace, const MoveGlobals& move) {
  PositionCapture c = MonitorCaptureOf(trace);
  c.reference = Samples(trace, kPRef);
  // The drive runs the rounded register value: 1/100 count per 0.5 ms tick.
  const auto speed = RoundHalfEven(move.MoveSpeed);
  if (speed && trace.EncoderLines > 0) {
    c.topSpeedRpm = static_cast<double>(*speed) * 1200.0 / trace.EncoderLines;
  }
  return c;
}

// ---- The current step ---------------------------------------------------------------------

CurrentStepFigures ComputeCurrentStepFigures(const CurrentStepCapture& c) {
  CurrentStepFigures f;
  const auto y = c.samples;
  const std::size_t n = y.size();
  if (n < kMinStepSamples || !(c.samplePeriodMs > 0)) return f;
  for (float x : y) {
    if (!Finite(x) || c.limits.Clipped(x)) return f;
  }
  // The final value: the mean of the last tenth, which must be steady (inside the band
  // around its mean, and not drifting), otherwise the recording ended before the response
  // settled and every figure would refer to the wrong level.
  const std::size_t tail = std::max<std::size_t>(5, n / 10);
  double mean = 0;
  for (std::size_t k = n - tail; k < n; ++k) mean += y[k];
  mean /= static_cast<double>(tail);
  const double step = mean - c.initialAmps;
  const double band = std::max(0.02 * std::abs(step), c.resolutionAmps);
  for (std::size_t k = n - tail; k < n; ++k) {
    if (std::abs(y[k] - mean) > band) return f;
  }
  // A slow response can drift by less than the band within the tail and still be far from
  // its end: a straight line fitted to the last fifth must not rise or fall by the band.
  const std::size_t fit = std::max<std::size_t>(10, n / 5);
  double kMean = 0, yMean = 0;
  for (std::size_t k = n - fit; k < n; ++k) {
    kMean += static_cast<double>(k);
    yMean += y[k];
  }
  kMean /= static_cast<double>(fit);
  yMean /= static_cast<double>(fit);
  double sxy = 0, sxx = 0;
  for (std::size_t k = n - fit; k < n; ++k) {
    const double dk = static_cast<double>(k) - kMean;
    sxy += dk * (y[k] - yMean);
    sxx += dk * dk;
  }
  if (std::abs(sxy / sxx) * static_cast<double>(fit - 1) > band) return f;
  f.finalAmps = mean;
  f.settleBandAmps = band;
  f.bandWidened = band > 0.02 * std::abs(step);
  const double target = c.targetAmps - c.initialAmps;
  if (target != 0 && Finite(target)) f.steadyStateErrorPct = (target - step) / target * 100.0;

  // A step that a few quanta span has no shape worth measuring.
  const double flat = std::max({4 * c.resolutionAmps, 1e-3 * std::abs(target), 1e-9});
  if (std::abs(step) < flat) return f;
  const double dir = step > 0 ? 1 : -1;
  auto rel = [&](std::size_t k) { return (y[k] - c.initialAmps) * dir; };  // 0 .. |step|
  const double size = std::abs(step);

  // Rise: first crossings of 10 % and then 90 %, between samples by straight lines. A
  // response already above 10 % at the first sample began rising before the recording.
  auto crossing = [&](double level, std::size_t from) -> std::optional<double> {
    for (std::size_t k = from; k < n; ++k) {
      if (rel(k) >= level) {
        if (k == 0) return std::nullopt;
        const double a = rel(k - 1);
        const double b = rel(k);
        return static_cast<double>(k - 1) + (b == a ? 1.0 : (level - a) / (b - a));
      }
    }
    return std::nullopt;
  };
  const auto t10 = crossing(0.1 * size, 0);
  if (t10) {
    const auto t90 = crossing(0.9 * size, static_cast<std::size_t>(std::floor(*t10)));
    if (t90) f.riseMs = (*t90 - *t10) * c.samplePeriodMs;
  }

  double peak = 0;
  for (std::size_t k = 0; k < n; ++k) peak = std::max(peak, rel(k) - size);
  f.overshootPct = peak / size * 100.0;

  // Settling: after the last sample outside the band around the final value.
  std::optional<std::size_t> lastOutside;
  for (std::size_t k = 0; k < n; ++k) {
    if (std::abs(y[k] - mean) > band) lastOutside = k;
  }
  if (!lastOutside) {
    f.settlingMs = 0;
  } else {
    const std::size_t j = *lastOutside;  // the steady tail guarantees j + 1 < n
    f.settlingMs =
        (static_cast<double>(j) + BandCrossing(y[j], y[j + 1], mean, band)) * c.samplePeriodMs;
  }
  return f;
}

double CommandedStepAmps(float iTestAmps) {
  const auto raw = RoundHalfEven(static_cast<double>(AmpsToRaw(iTestAmps)));
  if (!raw) return 0;
  return static_cast<double>(*raw) / 24.576;
}

ClipLimits CurrentStepLimits() {
  // The window's own conversion, so a saturated sample compares equal.
  return {RawToMilliamps(kRawMin) / 1000.0f, RawToMilliamps(kRawMax) / 1000.0f};
}

}  // namespace kelvara
