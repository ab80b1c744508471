/*
 * Measures step-response figures from a sampled response, scores how long and how far a response
 * stays off its target, and compares a prediction with a measurement. MeasureStep takes the mean
 * of the last tenth of the samples as the settled level and derives every other figure from it.
 * The 10-90 % crossings and the settling instant are interpolated linearly between samples, so the
 * times are finer than one sample period. FigureText turns any of these optional figures into
 * text.
 */
#include "tuning/step_response.h"

#include <algorithm>
#include <cmath>

namespace kelvara::tuning {

StepFigures MeasureStep(std::span<const double> y, double target, double periodMs, double resolution) {
  StepFigures f;
  const std::size_t n = y.size();
  // Fewer than 10 samples, or a zero, negative or NaN period, gives figures that are all empty.
  if (n < 10 || !(periodMs > 0)) return f;
  // At least 5 samples, else a tenth: 200 samples average the last 20.
  const std::size_t tail = std::max<std::size_t>(5, n / 10);
  double mean = 0;
  for (std::size_t k = n - tail; k < n; ++k) mean += y[k];
  mean /= static_cast<double>(tail);
  const double size = std::abs(mean);
  const double band = std::max(0.02 * size, resolution);
  if (target != 0) f.steadyErrorPct = (target - mean) / target * 100.0;
  // A settled level under four quanta is too small to time, so only the steady error is given.
  if (size < 4 * resolution || size == 0) return f;
  bool steady = true;
  for (std::size_t k = n - tail; k < n; ++k) steady = steady && std::abs(y[k] - mean) <= band;
  // A negative step is mirrored so that the crossings and the overshoot can be searched upwards
  // only.
  const double dir = mean > 0 ? 1 : -1;
  auto rel = [&](std::size_t k) { return y[k] * dir; };
  auto crossing = [&](double level) -> std::optional<double> {
    for (std::size_t k = 0; k < n; ++k) {
      if (rel(k) >= level) {
        // Already at or above the level at the step itself, so there is no crossing to time.
        if (k == 0) return std::nullopt;
        const double a = rel(k - 1), b = rel(k);
        // Interpolated crossing: at level 5 with a = 4 at sample 6 and b = 6 at sample 7, the
        // result is 6.5 samples.
        return static_cast<double>(k - 1) + (b == a ? 1.0 : (level - a) / (b - a));
      }
    }
    return std::nullopt;
  };
  const auto t10 = crossing(0.1 * size), t90 = crossing(0.9 * size);
  if (t10 && t90) f.riseMs = (*t90 - *t10) * periodMs;
  double peak = 0;
  // The peak starts at 0, so a response that never passes its settled level has 0 % overshoot.
  for (std::size_t k = 0; k < n; ++k) peak = std::max(peak, rel(k) - size);
  f.overshootPct = peak / size * 100.0;
  // With the tail outside the band, the response has no final value and no settling time.
  if (!steady) return f;
  f.finalValue = mean;
  std::optional<std::size_t> lastOutside;
  for (std::size_t k = 0; k < n; ++k)
    if (std::abs(y[k] - mean) > band) lastOutside = k;
  if (!lastOutside) {
    f.settlingMs = 0;
  } else if (*lastOutside + 1 < n) {
    const std::size_t j = *lastOutside;
    const double outside = y[j], inside = y[j + 1];
    const double level = outside > mean ? mean + band : mean - band;
    // With mean 100, band 2, y[j] = 104 and y[j+1] = 101, the edge at 102 is crossed at t = 2/3,
    // so settling is (j + 0.667) periods.
    const double t = outside == inside ? 1.0 : std::clamp((outside - level) / (outside - inside), 0.0, 1.0);
    f.settlingMs = (static_cast<double>(j) + t) * periodMs;
  }
  return f;
}

double TimeWeightedErrorMs2(std::span<const double> y, double target, double periodMs) {
  if (target == 0) return 0;
  double sum = 0;
  for (std::size_t k = 0; k < y.size(); ++k) {
    // Sample k counts as (k + 1) periods after the step, so even the first sample carries some
    // weight.
    const double t = (static_cast<double>(k) + 1) * periodMs;
    sum += t * std::abs(target - y[k]) * periodMs;
  }
  return sum / std::abs(target);
}

double PredictionErrorPct(std::span<const double> predicted, std::span<const double> measured, double stepSize) {
  const std::size_t n = std::min(predicted.size(), measured.size());
  if (n == 0 || stepSize == 0) return 0;
  double sum = 0;
  for (std::size_t k = 0; k < n; ++k) sum += (predicted[k] - measured[k]) * (predicted[k] - measured[k]);
  // With errors of 3 and 4 on a step of 100, this gives sqrt(12.5) = 3.54 %.
  return std::sqrt(sum / static_cast<double>(n)) / std::abs(stepSize) * 100.0;
}

QString FigureText(const std::optional<double>& v, int decimals, const char* unit) {
  if (!v) return QStringLiteral("—");
  return QString::number(*v, 'f', decimals) + QLatin1Char(' ') + QString::fromUtf8(unit);
}

}  // namespace kelvara::tuning
